// The conditional operator, nested and as an operand.
function sign_of(n) { return n > 0 ? 1 : (n < 0 ? -1 : 0); }
print(sign_of(5), sign_of(-3), sign_of(0));
var a = 3;
var b = (a > 2 ? 10 : 20) + (a > 5 ? 1 : 2);
print(b);
print(true ? "yes" : "no", undefined ? "yes" : "no");
var c = a == 3 ? a == 4 ? "x" : "y" : "z";
print(c);
