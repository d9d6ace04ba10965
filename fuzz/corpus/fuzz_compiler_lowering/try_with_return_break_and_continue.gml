while (a) { try { if (b) return 1; if (c) break; continue; } catch (e) {} }
