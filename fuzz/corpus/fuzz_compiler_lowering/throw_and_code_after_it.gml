throw "boom"; f();
