var i = 0; x = i++; x = ++i; x = o.f--;
