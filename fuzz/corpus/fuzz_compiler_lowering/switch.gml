switch (x) { case 1: a = 1; case 2: a = 2; break; default: a = 3; }
