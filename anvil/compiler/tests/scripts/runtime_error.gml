// An uncaught runtime error ends the run with the error and the script frames that were active.
function inner(v) {
    return v + "text";
}
function outer(v) {
    var r = inner(v);
    return r;
}
print("before");
outer(1);
print("not reached");
