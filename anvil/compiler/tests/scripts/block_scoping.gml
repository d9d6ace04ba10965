//@ closure_capture
//@ block_scoping
// With block scoping every loop pass has its own variables, so closures made in different passes
// keep different values; inner declarations shadow outer ones.
function collect() {
    var fns = [];
    for (var i = 0; i < 3; i++) {
        var j = i * 10;
        fns[i] = function() { return j; };
    }
    return fns;
}
var fs = collect();
print(fs[0](), fs[1](), fs[2]());
var x = 1;
{
    var x = 2;
    print(x);
}
print(x);
