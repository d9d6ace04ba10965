while (a) { var x = 1; { var y = 2; if (b) { break; } } }
