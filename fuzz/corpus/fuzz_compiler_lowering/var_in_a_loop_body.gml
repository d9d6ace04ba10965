while (a) { var v = 1; f(v); }
