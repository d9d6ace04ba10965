if (a) return; return 1;
