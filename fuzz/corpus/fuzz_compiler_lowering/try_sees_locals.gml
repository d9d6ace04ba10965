var v = 1; try { v = 2; } catch (e) { v = e; }
