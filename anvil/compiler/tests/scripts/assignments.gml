// Every compound assignment operator on locals, fields and array elements.
var v = 10;
v += 5; print(v);
v -= 3; print(v);
v *= 2; print(v);
v /= 8; print(v);
v = 17;
v %= 5; print(v);
v = 12;
v &= 10; print(v);
v |= 5; print(v);
v ^= 3; print(v);
var u = undefined;
u ??= 4; print(u);
u ??= 9; print(u);
var o = {n: 1};
o.n += 10; o.n *= 3; print(o.n);
var a = [1, 2, 3];
a[1] += 40; a[2] -= 1; print(a[0], a[1], a[2]);
