x = 1; x += f(); y ?\?= g(); o.a = 2; o.b[1, 2] *= 3; magic = 4; gv = 5; gv |= 6;
