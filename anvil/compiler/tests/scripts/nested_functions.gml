// Function declarations and expressions inside functions without captures: they see `self`'s
// fields, not the enclosing locals, and a local function variable shadows nothing global.
function outer_fn(n) {
    function helper(x) { return x * 3; }
    var local_fn = function(y) { return y + 1; };
    return helper(local_fn(n));
}
print(outer_fn(4));
base = 100;
function make() {
    var base = 1;
    return function() { return base; };
}
var g = make();
print(g());
