// Array fill, sum and sort of 10^6 elements (heap sort written in script).
var n = 1000000;
var a = [];
var seed = 42;
for (var i = 0; i < n; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    a[i] = seed % 100000;
}
var sum = 0;
for (var i = 0; i < n; i++) sum += a[i];

function sift_down(a, start, stop) {
    var root = start;
    while (true) {
        var child = root * 2 + 1;
        if (child > stop) return;
        if (child + 1 <= stop && a[child] < a[child + 1]) child += 1;
        if (a[root] < a[child]) {
            var t = a[root];
            a[root] = a[child];
            a[child] = t;
            root = child;
        } else {
            return;
        }
    }
}
for (var s = (n - 2) div 2; s >= 0; s--) sift_down(a, s, n - 1);
for (var e = n - 1; e > 0; e--) {
    var t = a[e];
    a[e] = a[0];
    a[0] = t;
    sift_down(a, 0, e - 1);
}
var sorted = 1;
for (var i = 1; i < n; i++) if (a[i - 1] > a[i]) sorted = 0;
show_debug_message(string(sum) + " " + string(sorted) + " " + string(a[0]) + " " + string(a[n - 1]));
