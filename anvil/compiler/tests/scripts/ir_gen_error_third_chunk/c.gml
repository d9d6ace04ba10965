// break outside of any loop, on line 3.
var x = 1;
break;
