repeat (3) { f(); }
