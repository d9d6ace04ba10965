switch (x) { case 1: var a = 1; default: var b = 2; }
