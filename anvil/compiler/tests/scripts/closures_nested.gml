//@ closure_capture
// Captures across two levels of nesting and captured loop variables.
function outer() {
    var a = 1;
    var middle = function() {
        var b = 10;
        var inner = function() {
            a += 1;
            b += 1;
            return a + b;
        };
        return inner;
    };
    var f = middle();
    f();
    return [f(), a];
}
var r = outer();
print(r[0], r[1]);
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
