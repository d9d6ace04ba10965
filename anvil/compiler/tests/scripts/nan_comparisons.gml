// Ordering comparisons with NaN, signed zeros and infinities, in every branch form: a plain and a
// negated `if`, `else`, a loop condition, a ternary and a stored result. With a NaN operand none of
// <, <=, > and >= holds, so each negated form holds; optimisation must not change that.
function pair(a, b) { return [a, b]; }
var rows = [
    pair(NaN, 1), pair(1, NaN), pair(NaN, NaN), pair(0, -0.0), pair(-0.0, 0),
    pair(-infinity, infinity), pair(infinity, infinity), pair(NaN, infinity), pair(-infinity, NaN), pair(2, 1.5),
];
for (var i = 0; i < array_length(rows); i++) {
    var a = rows[i][0];
    var b = rows[i][1];
    var s = "";
    if (a < b) s += "<"; else s += ".";
    if (a <= b) s += "<="; else s += "..";
    if (a > b) s += ">"; else s += ".";
    if (a >= b) s += ">="; else s += "..";
    s += " ";
    if (!(a < b)) s += "!<"; else s += "..";
    if (!(a <= b)) s += "!<="; else s += "...";
    if (!(a > b)) s += "!>"; else s += "..";
    if (!(a >= b)) s += "!>="; else s += "...";
    s += " ";
    var n = 0;
    while (!(a < b) && n < 1) n++;
    var m = 0;
    while (a >= b && m < 1) m++;
    s += string(n) + string(m);
    s += (a > b) ? " gt" : " ngt";
    var lt = a < b;
    var nge = !(a >= b);
    print(a, b, s, lt, nge);
}
// The same with the operands fixed at compile time, so the comparisons fold.
var y = NaN;
if (y < 1) print("NaN < 1"); else print("not NaN < 1");
if (y >= 1) print("NaN >= 1"); else print("not NaN >= 1");
if (!(y < 1)) print("!(NaN < 1)");
if (!(y >= 1)) print("!(NaN >= 1)");
if (0 / 0 <= 0 / 0) print("NaN <= NaN"); else print("not NaN <= NaN");
if (-0.0 < 0) print("-0 < 0"); else print("not -0 < 0");
if (!(-0.0 >= 0)) print("!(-0 >= 0)"); else print("-0 >= 0");
