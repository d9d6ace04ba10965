// Matrix multiplication with nested arrays and nested loops.
function identity(n) {
    var m = [];
    for (var i = 0; i < n; i++) {
        m[i] = [];
        for (var j = 0; j < n; j++) m[i][j] = i == j ? 1 : 0;
    }
    return m;
}
function multiply(a, b, n) {
    var c = [];
    for (var i = 0; i < n; i++) {
        c[i] = [];
        for (var j = 0; j < n; j++) {
            var sum = 0;
            for (var k = 0; k < n; k++) sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
    }
    return c;
}
var a = [[1, 2], [3, 4]];
var p = multiply(a, a, 2);
print(string(p));
print(string(multiply(p, identity(2), 2)));
