for (var i = 0; i < 2; i += 1) { var j = i; }
