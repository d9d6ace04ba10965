// return, break and continue written inside try bodies take effect in the enclosing function.
function find_first_negative(arr, n) {
    for (var i = 0; i < n; i++) {
        try {
            if (arr[i] < 0) return i;
        } catch (e) {
            return -100;
        }
    }
    return -1;
}
print(find_first_negative([3, 1, -4, -1], 4), find_first_negative([1, 2], 2));
var log = "";
for (var i = 0; i < 10; i++) {
    try {
        if (i == 2) continue;
        if (i == 5) break;
        log += string(i);
    } catch (e) {
        log += "!";
    }
}
print(log);
function nested_return() {
    try {
        try {
            return "deep";
        } catch (a) {}
    } catch (b) {}
    return "shallow";
}
print(nested_return());
var total = 0;
var j = 0;
while (j < 5) {
    j++;
    try {
        if (j % 2 == 0) throw j;
        total += j;
    } catch (v) {
        total += 100 * v;
    }
}
print(total);
