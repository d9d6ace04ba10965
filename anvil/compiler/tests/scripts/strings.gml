// String concatenation, conversion and a few string builtins.
var s = "Hello";
s = s + ", " + "world";
print(s);
print(string_length(s), string_upper(s), string_lower("MiXeD"));
print("n=" + string(42) + " f=" + string(2.5) + " b=" + string(true));
print(string([1, 2, 3]), string({a: 1, b: "x"}));
var t = "";
for (var i = 0; i < 5; i++) t += string(i);
print(t, string_length(t));
print(string_pos("lo", s), string_copy(s, 1, 5), string_char_at(s, 2));
print("tab\tand \"quotes\"");
