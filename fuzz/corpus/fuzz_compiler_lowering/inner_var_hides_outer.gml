var v = 1; { var v = 2; f(v); } f(v);
