while (i < 10) { if (i == 5) break; i += 1; continue; }
