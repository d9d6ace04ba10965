// A numeric loop of 10^7 iterations with integer arithmetic and a branch.
var sum = 0;
for (var i = 0; i < 10000000; i++) {
    if (i % 3 == 0) sum += i;
    else sum -= 1;
}
show_debug_message(string(sum));
