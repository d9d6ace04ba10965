// Calls with many arguments (pushed four at a time), argument_count and reading all arguments.
function sum_all() {
    var total = 0;
    for (var i = 0; i < argument_count; i++) total += argument[i];
    return total;
}
function pick5(a, b, c, d, e) { return string(a) + string(b) + string(c) + string(d) + string(e); }
print(sum_all(), sum_all(1), sum_all(1, 2, 3, 4), sum_all(1, 2, 3, 4, 5));
print(sum_all(1, 2, 3, 4, 5, 6, 7, 8, 9), pick5(1, 2, 3, 4, 5));
var args = [];
for (var k = 0; k < 20; k++) args[k] = k;
print(sum_all(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9],
              args[10], args[11], args[12], args[13], args[14], args[15], args[16], args[17], args[18], args[19]));
