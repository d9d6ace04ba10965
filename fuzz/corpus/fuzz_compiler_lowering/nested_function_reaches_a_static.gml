C = function() constructor { static s = 1; f = function() { return s; }; };
