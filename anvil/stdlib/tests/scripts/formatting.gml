// The text form of values (string(), templates, show_debug_message) and structs with toString.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}

// Numbers: shortest round-trip digits, never an exponent.
show_debug_message(string(1.0));
show_debug_message(string(0.1 + 0.2));
show_debug_message(string(-0.0));
show_debug_message(string(1e21));
show_debug_message(string(1e-7));
show_debug_message(string(1e300));
show_debug_message(string(5e-324));
show_debug_message("{0} {1} {2} {3}", NaN, infinity, -infinity, -42);
show_debug_message("{0} {1} {2}", true, undefined, 9223372036854775807);
show_debug_message(string());

// Arrays and structs.
show_debug_message(string([1, "a", [true]]));
show_debug_message("{0} {1} {2}", [], {}, {n: 2});
var shared = [1];
show_debug_message("shared twice: {0}", [shared, shared]);
var self_array = [];
array_push(self_array, self_array);
show_debug_message("contains itself: {0}", self_array);
var node = {name: "n"};
node.next = node;
show_debug_message("struct contains itself: {0}", node);
// Each placeholder starts a fresh visited set.
show_debug_message("{0} {0}", shared);

// toString: called with the struct as this and no arguments; also when nested or inherited.
function Point(x, y) constructor {
    self.x = x;
    self.y = y;
    static toString = function() {
        return string("P({0}, {1}; {2} args)", x, y, argument_count);
    };
}
var p = new Point(1, 2);
show_debug_message("point: {0} / {1}", p, [p, {inner: p}]);
show_debug_message("string(p): {0}", string(p));
var child = {};
set_super(child, {toString: function() { return "from the parent"; }});
show_debug_message("inherited toString: {0}", child);
show_debug_message("toString 5: {0}", fails(function() { string({toString: 5}); }));
show_debug_message("toString undefined: {0}", fails(function() { string({toString: undefined}); }));
show_debug_message("toString returns nothing: {0}", fails(function() { string({toString: function() {}}); }));
show_debug_message("toString returns 3: {0}", fails(function() { string({toString: function() { return 3; }}); }));
show_debug_message("toString inside an array: {0}", fails(function() { string([1, {toString: 5}]); }));
show_debug_message("template with a bad toString: {0}", fails(function() { string("x {0}", {toString: 5}); }));
show_debug_message("string_length of a bad toString: {0}", fails(function() { string_length({toString: 5}); }));

// A toString that changes the array being written: the text comes from a snapshot.
var list = [1, 2, 3];
var changer = {target: list, toString: function() {
    array_resize(target, 0);
    return "changed";
}};
list[1] = changer;
show_debug_message("snapshot: {0}, then {1}", list, list);

// Nesting deeper than the formatter goes is an error, not a crash.
function nest(levels) {
    var top = [];
    var at = top;
    repeat (levels - 1) {
        var inner = [];
        array_push(at, inner);
        at = inner;
    }
    return top;
}
show_debug_message("512 levels: {0} characters", string_length(string(nest(512))));
show_debug_message("513 levels: {0}", fails(function() { string(nest(513)); }));

// Templates.
show_debug_message(string("{0}+{1}={2}", 1, 2));
show_debug_message(string("{{0}}", "x"));
show_debug_message(string("{} {a} {-1} {+0} { 0} {+}", 7));
show_debug_message(string("{00}{1}{18446744073709551616}{18446744073709551615}", "a", "b"));
show_debug_message(string("no placeholders", 1, 2, 3));
show_debug_message(string("{0}"));
show_debug_message(string("{1}{0}{1}", "a", "b"));
show_debug_message(string("{0", 1));
show_debug_message(string("}{0}{", 1));
show_debug_message("{0} and {1}", "only one");
show_debug_message("{0}", [1]);
show_debug_message("show_debug_message 5: {0}", fails(function() { show_debug_message(5); }));
show_debug_message("show_debug_message nothing: {0}", fails(function() { show_debug_message(); }));
// A placeholder that fails after text was written: the text before it is already out.
show_debug_message("partial: {0}", fails(function() { show_debug_message("written {0} not written", {toString: 5}); }));
// A toString that prints while its struct's placeholder is being written: standard output's lock
// is re-entrant, so the inner message lands in the middle of the outer one.
var talker = {toString: function() {
    show_debug_message("inner");
    return "T";
}};
show_debug_message("before {0} after", talker);
