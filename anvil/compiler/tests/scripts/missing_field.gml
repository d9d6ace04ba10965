// Reading a field a struct does not have is an error; reading it by index is not.
var s = {a: 1};
print(s[$ "b"] ?? "no b by accessor");
print(s.b);
