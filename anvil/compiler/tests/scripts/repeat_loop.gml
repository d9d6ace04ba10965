// repeat: the count is evaluated once.
var n = 0;
repeat (5) n += 2;
print(n);
var times = 3;
var log = "";
repeat (times) {
    log += "x";
    times = 10;
}
print(log, times);
repeat (0) print("never");
var m = 0;
repeat (10) {
    m++;
    if (m == 4) break;
}
print(m);
