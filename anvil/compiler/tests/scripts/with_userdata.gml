// with over user data that iterates several values: the body runs once per value, and break and
// continue act on the with loop.
var a = {n: 1};
var b = {n: 2};
var c = {n: 3};
with (test_group(a, b, c)) {
    n *= 10;
}
print(a.n, b.n, c.n);
var seen = "";
with (test_group(a, b, c)) {
    if (n == 20) continue;
    seen += string(n) + ";";
}
print(seen);
var count = 0;
with (test_group(a, b, c)) {
    count++;
    if (n == 20) break;
}
print(count);
with (test_group()) print("never");
var total = 0;
with (test_group(a, b)) {
    with (test_group(c)) total += n;
    total += n;
}
print(total);
