// A thrown value nobody catches ends the run.
function fail_with(v) {
    throw v;
}
try {
    fail_with("caught one");
} catch (e) {
    print(e);
}
fail_with("escaped");
