if (a) { var v = 1; } else { var v = 2; } f(v);
