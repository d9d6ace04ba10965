// Insertion sort and a recursive quicksort over arrays, with a comparator closure.
function insertion_sort(a, n) {
    for (var i = 1; i < n; i++) {
        var key = a[i];
        var j = i - 1;
        while (j >= 0 && a[j] > key) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = key;
    }
}
function quicksort(a, lo, hi, less) {
    if (lo >= hi) return;
    var pivot = a[(lo + hi) div 2];
    var i = lo;
    var j = hi;
    while (i <= j) {
        while (less(a[i], pivot)) i++;
        while (less(pivot, a[j])) j--;
        if (i <= j) {
            var t = a[i];
            a[i] = a[j];
            a[j] = t;
            i++;
            j--;
        }
    }
    quicksort(a, lo, j, less);
    quicksort(a, i, hi, less);
}
var data = [5, 3, 9, 1, 7, 2, 8, 6, 4, 0];
insertion_sort(data, 10);
print(string(data));
var seed = 12345;
var big = [];
for (var k = 0; k < 200; k++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    big[k] = seed % 1000;
}
quicksort(big, 0, 199, function(x, y) { return x > y; });
var ok = true;
for (var k = 1; k < 200; k++) if (big[k - 1] < big[k]) ok = false;
print(ok, big[0] >= big[199]);
