with (o) { x = 1; if (a) break; continue; }
