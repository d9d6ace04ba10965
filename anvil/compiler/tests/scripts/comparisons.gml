// Comparisons between integers, floats, booleans and strings.
print(1 < 2, 2 < 1, 2 <= 2, 3 >= 4, 5 > 4, 1 == 1.0, 1 != 1);
print("a" == "a", "a" == "b", "abc" != "abd", undefined == undefined, undefined == 0);
print(true == 1, false == 0, 0.5 < 1, -1 < -0.5);
var x = 10;
var y = 20;
if (x < y) print("less"); else print("not less");
if (x > y) print("greater"); else print("not greater");
if (x == 10 && y == 20) print("both");
if (!(x >= y)) print("negated");
print(9007199254740993 == 9007199254740992.0);
