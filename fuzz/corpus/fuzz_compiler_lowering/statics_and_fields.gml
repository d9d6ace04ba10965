C = function(a) constructor { static count = 0; static make = function() { return 1; };
