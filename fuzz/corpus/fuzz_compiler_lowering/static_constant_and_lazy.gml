static s = 1 + 2, u; static t = f(); return s + t;
