function f(x) {
    if (x > 0) exit;
    print("non-positive");
}
f(1);
f(-1);
print("done");
exit;
print("not reached");
