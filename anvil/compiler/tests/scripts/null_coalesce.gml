// The null-coalescing operator and assignment.
var u = undefined;
var z = 0;
print(u ?? "default", z ?? "default", false ?? 1, u ?? u ?? 3);
var o = {v: undefined};
o.v ??= 5;
print(o.v);
function first_defined(a, b, c) { return a ?? b ?? c; }
print(first_defined(undefined, undefined, "c"), first_defined(undefined, 2, 3), first_defined());
