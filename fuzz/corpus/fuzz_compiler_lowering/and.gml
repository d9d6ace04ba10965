x = a && b;
