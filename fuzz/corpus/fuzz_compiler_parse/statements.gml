// Every statement form and every expression form, with the spans the dump shows.
;;
{}
{ ; ; }
enum Color { Red, Green = 5, Blue, }
function Point(x, y = 2) constructor { self.x = x; }
function Point3(x, y, z) : Point(x, y) constructor { other.z = z }
var a = 1, b, c = f();
static s = [1, 2, ], t = {};
globalvar g
a = 1 b += 2
c -= 1; c *= 2; c /= 2; c %= 2; c &= 1; c |= 1; c ^= 1; c ??= 0;
return;
return a ? b : c ? d : e
exit
if (a) {} else ;
if a b = 1
if a { } else if b { } else { c() }
for (;;) {}
for (var i = 0; i < 3; i++;) { continue }
while (x);
repeat 3 break
switch (x) { case 1: case 2: y = 1; break; default: }
switch x {}
with (other) x = argument[0] + argument_count
try { throw "e" } catch (err) { show(err) }
f(1, 2, )
x.y(z)[w].v = 1
++x
--x.y
x++
x--;
(a) = 1
x = {a, b: 2}
x = function (a, b = 2) constructor {}
x = function () : Base(1) constructor { }
x = new Foo(1, 2)
f(new Foo(1), 2)
x = a[| 0] + a[? "k"] + a[# 1, 2] + a[@ 3] + a[$ "f"] + a[1, 2]
x = -a * b + !c - ~d
x = a % b mod c div d / e
x = a ?? b || c && d ^^ e xor f or g and h
x = a << 1 >> 2 < 3 <= 4 > 5 >= 6 == 7 != 8 & 9 ^ 10 | 11
x = global.y + self.z + undefined + true + false + 1_000 + 0xFF + $ff + 1.5e3 + "s\n"
x = [1, [2, 3]]
