globalvar shared_total;
shared_total = 0;
function square(x) { return x * x; }
function cube(x) { shared_total += 1; return x * square(x); }
print(cube(3), shared_total);
