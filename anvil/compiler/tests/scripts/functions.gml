// Exported functions: parameters, defaults, missing arguments, argument_count and argument[i].
function add3(a, b, c) {
    return a + b + c;
}
function greet(name, greeting = "Hello") {
    return greeting + ", " + name;
}
function count_args() {
    return argument_count;
}
function nth(i) {
    return argument[i];
}
function missing(a, b) {
    return b == undefined;
}
function no_return() {
    var x = 1;
}
print(add3(1, 2, 3), greet("Ann"), greet("Bob", "Hi"));
print(count_args(), count_args(1, 2, 3), nth(2, "a", "b", "c"));
print(missing(1), missing(1, 2), no_return());
