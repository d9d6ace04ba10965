// Truthiness, the logical operators and short-circuit evaluation.
calls = 0;
function side(v) {
    calls += 1;
    return v;
}
print(true && false, true || false, true ^^ false, true ^^ true, !true, !0);
print(0.5 && true, 0.51 && true, -1 || 0, "" && 1, undefined || false);
var r = side(false) && side(true);
print(r, calls);
r = side(true) || side(false);
print(r, calls);
r = side(true) && side(true);
print(r, calls);
if (side(0) || side(1)) print("or took second", calls);
