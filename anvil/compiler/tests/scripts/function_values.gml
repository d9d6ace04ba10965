// Functions as values: stored in variables, arrays and structs, passed and returned.
function apply(f, v) { return f(v); }
function twice(f) { return function(v) { return v; }; }
function map(arr, n, f) {
    var out = [];
    for (var i = 0; i < n; i++) out[i] = f(arr[i]);
    return out;
}
var square = function(x) { return x * x; };
print(apply(square, 7));
var doubled = map([1, 2, 3], 3, function(x) { return x * 2; });
print(string(doubled));
var ops = {add: function(a, b) { return a + b; }, mul: function(a, b) { return a * b; }};
print(ops.add(2, 3), ops.mul(2, 3));
var table = [square, function(x) { return -x; }];
print(table[0](4), table[1](4));
print(typeof(square), typeof(apply), typeof(print));
print(apply(string_upper, "shout"));
