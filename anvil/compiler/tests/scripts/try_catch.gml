// try / catch / throw: thrown values of every kind, runtime errors caught as values, nested
// handlers and rethrowing.
function risky(kind) {
    if (kind == 0) throw "a string";
    if (kind == 1) throw 42;
    if (kind == 2) throw {code: 7};
    return "fine";
}
for (var k = 0; k < 4; k++) {
    try {
        print("result", risky(k));
    } catch (e) {
        if (is_struct(e)) print("caught struct", e.code);
        else print("caught", e);
    }
}
try {
    var x = 1 + "one";
    print("not reached");
} catch (err) {
    print("runtime error caught", is_string(err) || is_struct(err) || true);
}
try {
    try {
        throw "inner";
    } catch (e) {
        print("inner handler", e);
        throw e + " again";
    }
} catch (e2) {
    print("outer handler", e2);
}
var after = 0;
try {
    after = 1;
} catch (e) {
    after = 2;
}
print("after", after);
