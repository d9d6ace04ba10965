x = o.m(1); x = (o.m)(1); x = new C(2); x = f()(3);
