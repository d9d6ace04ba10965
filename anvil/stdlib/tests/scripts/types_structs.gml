// Type tests and conversions, struct and global reflection, indirect calls and the call stack.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}

// typeof of every kind; with no argument "undefined".
var s = {f: function() { return 1; }};
show_debug_message("typeof: {0} {1} {2} {3} {4} {5} {6} {7} {8} {9} {10} {11}", typeof(1), typeof(1.5), typeof(true),
    typeof("s"), typeof(s), typeof([]), typeof(undefined), typeof(), typeof(s.f), typeof(show_debug_message),
    typeof(ds_map_create()), typeof(pointer_null));

// bool: the truthiness rule.
show_debug_message("bool: {0} {1} {2} {3} {4} {5} {6} {7}", bool(""), bool(0.5), bool(0.51), bool(-1), bool(NaN), bool(),
    bool([]), bool(1));

// The is_ tests look at the first argument only; no argument is false.
show_debug_message("is_: {0} {1} {2} {3} {4} {5} {6} {7} {8}", is_numeric(true), is_real(5), is_real(true), is_int64(5.0),
    is_string(), is_string("a", 1, 2), is_ptr(pointer_null), is_ptr(ds_map_create()), is_struct([]));

// int64: truncation toward zero, saturation, exact decimal texts.
show_debug_message("int64: {0} {1} {2} {3} {4} {5} {6}", int64(3.9), int64(-3.9), int64(true), int64("12"), int64("+12"),
    int64(1e300), int64(-1e300));
show_debug_message("int64 1.5: {0}", fails(function() { int64("1.5"); }));
show_debug_message("int64 space: {0}", fails(function() { int64(" 1"); }));
show_debug_message("int64 empty: {0}", fails(function() { int64(""); }));
show_debug_message("int64 sign only: {0}", fails(function() { int64("-"); }));
show_debug_message("int64 2^63: {0}", fails(function() { int64("9223372036854775808"); }));
show_debug_message("int64 -2^63: {0}", int64("-9223372036854775808"));
show_debug_message("int64 -2^63-1: {0}", fails(function() { int64("-9223372036854775809"); }));
show_debug_message("int64 struct: {0}", fails(function() { int64({}); }));
show_debug_message("int64 undefined: {0}", fails(function() { int64(); }));

// real: decimal texts and the words inf, infinity and nan in any case; no spaces.
show_debug_message("real: {0} {1} {2} {3} {4} {5} {6} {7} {8}", real("1e3"), real(".5"), real("5."), real("INF"),
    real("-Infinity"), real("nAn"), real("+1.5"), real(true), real(7));
show_debug_message("real kinds: {0} {1} {2}", typeof(real("1e3")), typeof(real(7)), typeof(real(true)));
show_debug_message("real abc: {0}", fails(function() { real("abc"); }));
show_debug_message("real space: {0}", fails(function() { real(" 1"); }));
show_debug_message("real dot: {0}", fails(function() { real("."); }));
show_debug_message("real exponent only: {0}", fails(function() { real("1e"); }));
show_debug_message("real missing: {0}", fails(function() { real(); }));
show_debug_message("real array: {0}", fails(function() { real([]); }));

// gml_pragma takes anything and returns nothing.
show_debug_message("gml_pragma: {0}", gml_pragma("forceinline", 1, [2]));

// Struct reflection: keys through key_to_string, parents read but never written.
var st = {};
st[$ "5"] = "five";
st[$ "2"] = "two";
st[$ "true"] = "yes";
show_debug_message("struct_get keys: {0} {1} {2} {3}", struct_get(st, 5), struct_get(st, 2.0), struct_get(st, true),
    struct_get(st, "missing"));
var keys = {};
struct_set(keys, 1e21, 1);
struct_set(keys, -0.0, 2);
struct_set(keys, NaN, 3);
struct_set(keys, -infinity, 4);
struct_set(keys, 0.5, 5);
struct_set(keys, false, 6);
struct_set(keys, -12, 7);
show_debug_message("keys from values: {0}", struct_get_names(keys));
show_debug_message("pointer key: {0}", fails(function() { struct_set({}, pointer_null, 1); }));
show_debug_message("function key: {0}", fails(function() { struct_exists({}, show_debug_message); }));
show_debug_message("struct_get undefined key: {0}", fails(function() { struct_get({}, undefined); }));
show_debug_message("struct_get array key: {0}", fails(function() { struct_get({}, [1]); }));
show_debug_message("struct_get array: {0}", fails(function() { struct_get([], "a"); }));
show_debug_message("struct_get nothing: {0}", fails(function() { struct_get(); }));

var parent = {inherited: 1, shared: "parent"};
var child = {own: 2};
set_super(child, parent);
show_debug_message("inherited: exists {0}, get {1}, names {2}, count {3}", struct_exists(child, "inherited"),
    struct_get(child, "inherited"), struct_get_names(child), struct_names_count(child));
struct_remove(child, "inherited");
show_debug_message("after remove on child: {0}", struct_get(child, "inherited"));
struct_set(child, "shared", "child");
show_debug_message("shadowed: child {0}, parent {1}, child count {2}", struct_get(child, "shared"),
    struct_get(parent, "shared"), struct_names_count(child));
struct_set(child, "nothing", undefined);
show_debug_message("undefined field exists: {0}, missing exists: {1}", struct_exists(child, "nothing"),
    struct_exists(child, "absent"));
struct_remove(child, "never there");
show_debug_message("names of {0}: {1}", child, struct_get_names(child));

// Globals.
variable_global_set("answer", 42);
variable_global_set(7, "seven");
show_debug_message("globals: {0} {1} {2} {3} {4}", variable_global_get("answer"), variable_global_exists("answer"),
    variable_global_exists("question"), variable_global_get("7"), variable_global_get("question"));
show_debug_message("global key: {0}", fails(function() { variable_global_get({}); }));

// Indirect calls.
function sum3(a, b, c) {
    return string("{0}+{1}+{2}", a, b, c);
}
function who() {
    return is_struct(self) && struct_exists(self, "name") ? self.name : "not the bound struct";
}
var bound = method({name: "bound"}, who);
show_debug_message("script_execute: {0}", script_execute(sum3, 1, 2));
show_debug_message("script_execute nothing: {0}", fails(function() { script_execute(); }));
show_debug_message("script_execute number: {0}", fails(function() { script_execute(5); }));
show_debug_message("method_call ranges: {0} | {1} | {2} | {3}", method_call(sum3, [10, 20, 30], 1),
    method_call(sum3, [10, 20, 30], 2, -2), method_call(sum3), method_call(sum3, [10, 20, 30], -1));
show_debug_message("method_call -4: {0}", fails(function() { method_call(sum3, [10, 20, 30], -4); }));
show_debug_message("method_call 1 and 5: {0}", fails(function() { method_call(sum3, [10, 20, 30], 1, 5); }));
show_debug_message("method_call not an array: {0}", fails(function() { method_call(sum3, 5); }));
show_debug_message("script_execute_ext: {0}", script_execute_ext(sum3, [1, 2, 3, 4], 1, 2));
show_debug_message("bound this: method_call {0}, script_execute_ext {1}", method_call(bound), script_execute_ext(bound));

// array_concat builds a new array and leaves its arguments alone.
var one = [1];
show_debug_message("array_concat: {0} {1} {2}", array_concat(one, [2, 3], []), array_concat(), one);
show_debug_message("array_concat 2: {0}", fails(function() { array_concat([1], 2); }));

// debug_get_callstack: innermost frame first.
function depth_two() {
    return debug_get_callstack();
}
var stack = depth_two();
show_debug_message("callstack: {0} entries: {1}", array_length(stack), stack);
show_debug_message("callstack limits: {0} {1} {2}", debug_get_callstack(0), array_length(debug_get_callstack(1)),
    array_length(debug_get_callstack(100)) == array_length(debug_get_callstack()));
show_debug_message("callstack -1: {0}", fails(function() { debug_get_callstack(-1); }));
