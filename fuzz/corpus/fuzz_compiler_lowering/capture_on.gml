var v = 1; var w = 2; f = function(a) { w = a; return v; };
