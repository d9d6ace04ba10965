return;
{ var x = 1; f = function() { return x; }; }
