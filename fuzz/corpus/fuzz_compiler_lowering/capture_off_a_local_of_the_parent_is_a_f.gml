var v = 1; f = function() { return v; };
