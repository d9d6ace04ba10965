// while loops with break and continue.
var i = 0;
var sum = 0;
while (i < 100) {
    i++;
    if (i % 3 == 0) continue;
    if (i > 20) break;
    sum += i;
}
print(i, sum);
var n = 27;
var steps = 0;
while (n != 1) {
    if (n % 2 == 0) n = n div 2; else n = 3 * n + 1;
    steps++;
}
print(steps);
while (false) print("never");
