// Array literals, element reads and writes, growth, nested arrays and accessors.
var a = [1, 2, 3];
a[3] = 4;
print(a[0] + a[1] + a[2] + a[3]);
var grid = [[1, 2], [3, 4]];
grid[1][0] = 30;
print(grid[0][1], grid[1][0], grid[1][1]);
var b = [];
for (var i = 0; i < 5; i++) b[i] = i * i;
print(string(b));
b[@ 2] = "two";
print(b[@ 2], b[4]);
var m = [];
m[2] = "x";
print(string(m));
var n = [[0]];
n[0][0] += 5;
print(n[0][0]);
