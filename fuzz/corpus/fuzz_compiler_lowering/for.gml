for (var i = 0; i < 3; i++) { f(i); }
