// for loops: nested, with break and continue, omitted parts.
var total = 0;
for (var i = 0; i < 10; i++) {
    for (var j = 0; j < 10; j++) {
        if (j > i) break;
        if ((i + j) % 2 == 1) continue;
        total += i * j;
    }
}
print(total);
var k = 0;
for (;;) {
    k += 3;
    if (k > 20) break;
}
print(k);
var s = "";
for (var c = 5; c > 0; c -= 2) s += string(c);
print(s);
