var v = 1; { var w = 2; f = function() { return v + w; }; }
