x = undefined; x = true; x = 1; x = 1.5; x = 1e20; x = "s\n\"q\"";
