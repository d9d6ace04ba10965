var a = 1, b; b = a; var a = 2;
