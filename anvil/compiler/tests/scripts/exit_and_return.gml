// A chunk's top level may return values; `exit` ends it early.
var n = 3;
print("start");
if (n > 2) {
    print("leaving");
    return n * 2;
}
print("not reached");
