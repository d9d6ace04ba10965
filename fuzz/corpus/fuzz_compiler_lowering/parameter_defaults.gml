f = function(a, b = a + 1) { return b; };
