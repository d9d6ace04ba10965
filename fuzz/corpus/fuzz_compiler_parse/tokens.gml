#macro DEBUG:LIVES 3
// Every token kind once at least; positions count characters: "¡Olé!" below is 7 of them.
enum Color { Red, Green = 0x10, Blue = $ff_00 }
function Point(x, y) constructor { self.x = x; other.y = y ?? 0; }
var s = "¡Olé!\t\"q\"", f = 1_000.5e-3 + .5, n = argument[0] * argument_count;
static k = (1 div 2) mod 3 % 4 / 5 - -6 + ~7 & 8 | 9 ^ 10 << 1 >> 2;
globalvar g; g += 1; g -= 1; g *= 2; g /= 2; g %= 3; g &= 1; g |= 2; g ^= 3; g ??= 4;
if (a == b and c != d or e < f xor g <= h && i > j || k >= l ^^ !m) { exit } else return undefined;
switch (x) { case true: break; default: continue; }
for (var i = 0; i < 10; i++) repeat (3) while (false) with (global) { --i; }
try { throw new Point(1, 2); } catch (e) { x = e ? a[| 0] : b[? "k"]; y = c[# 1, 2][@ 3][$ "f"]; }
