// typeof and the is_ tests over every kind of value.
var values = [undefined, true, 1, 1.5, "s", {}, [], print, function() {}];
var out = "";
for (var i = 0; i < 9; i++) out += typeof(values[i]) + " ";
print(out);
print(is_string("x"), is_struct({}), is_array([]), is_numeric(3), is_numeric("3"));
print(int64(3.9), real(2), bool(0), bool(2));
