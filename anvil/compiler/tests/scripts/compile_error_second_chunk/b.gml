// The second chunk has a syntax error on line 4.
var ok = 1;
var also_ok = 2;
var broken = (1 + ;
