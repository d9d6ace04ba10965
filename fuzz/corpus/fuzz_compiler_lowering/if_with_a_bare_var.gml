if (a) var v = 1;
