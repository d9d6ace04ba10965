C = function(a) : P(a, 2) constructor { self.b = a; return; };
