//@ closure_capture
// Closures called in a loop: a captured counter and a captured step.
function make_stepper(step) {
    var total = 0;
    return function(x) {
        total += step + x;
        return total;
    };
}
var a = make_stepper(1);
var b = make_stepper(2);
var last = 0;
for (var i = 0; i < 3000000; i++) {
    last = a(i % 7) + b(1);
}
show_debug_message(string(last));
