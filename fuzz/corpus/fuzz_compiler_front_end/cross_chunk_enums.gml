// E refers to F of the next chunk; the first chunk already uses both.
enum E { A = F.X + 1, B, C = E.D, D = 1 }
x = [E.A, E.B, E.C, F.X]
function uses_enums(a = E.D) { return F.Y; }

////
enum F { X = 10, Y = X_BASE }
#macro X_BASE (1 << 4) | 1
globalvar score;
enum Wrap { Top = 9223372036854775807, Bottom }
y = Wrap.Bottom
