// Integer and float arithmetic, integer division and remainders, bit operations.
var a = 7;
var b = 2;
print(a + b, a - b, a * b, a / b, a div b, a % b, a mod b);
print(-a div b, -a % b, 7.5 % 2, 4 / 2, 1 / 4);
print(a + 0.5, a * 1.5, 0.1 + 0.2);
print(a & 3, a | 8, a ^ 5, ~a, 1 << 10, -16 >> 2);
print(9223372036854775807 + 1, -(-9223372036854775807 - 1));
print(true + true, false - 1, 2 * true);
print(10 - 2 - 3, 2 * 3 + 4 * 5, (2 + 3) * 4, 100 / 10 / 5);
var f = 3;
f = -f;
print(f, -f, -0.0, 1 / 0, -1 / 0);
