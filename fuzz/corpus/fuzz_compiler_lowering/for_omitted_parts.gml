for (;;) { break; }
