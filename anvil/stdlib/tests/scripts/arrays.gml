// The array builtins: creation, sizing, insertion and deletion ranges, searches, copies, maps and
// the sort with its kind order and comparators.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}

show_debug_message("create: {0} {1} {2}", array_create(3), array_create(2, 7), array_create(0, 1));
show_debug_message("create -1: {0}", fails(function() { array_create(-1); }));
show_debug_message("create too large: {0}", fails(function() { array_create(9223372036854775807); }));
var shared = [1];
var copies = array_create(2, shared);
copies[0][0] = 5;
show_debug_message("create shares the value: {0}", copies);
show_debug_message("create_ext: {0} {1}", array_create_ext(3, function(i) { return i * i; }),
    array_create_ext(3, function(i) {}));
show_debug_message("create_ext not a function: {0}", fails(function() { array_create_ext(3, 5); }));
show_debug_message("length: {0} {1}", array_length([1, 2, 3]), fails(function() { array_length(); }));

var p = [];
show_debug_message("pop of []: {0}", array_pop(p));
array_push(p);
array_push(p, 1, "two", undefined);
show_debug_message("push: {0}, pop {1}, left {2}", array_length(p), array_pop(p), p);

function fresh() {
    return [1, 2, 3];
}
var a = fresh();
array_insert(a, 1, 9);
var b = fresh();
array_insert(b, 3, 9);
var c = fresh();
array_insert(c, 5, 9);
var d = fresh();
array_insert(d, 1);
show_debug_message("insert: {0} {1} {2} {3}", a, b, c, d);
show_debug_message("insert -1: {0}", fails(function() { array_insert([], -1, 0); }));

function six() {
    return [0, 1, 2, 3, 4, 5];
}
var e1 = six();
array_delete(e1, 1, 2);
var e2 = six();
array_delete(e2, 5, -2);
var e3 = six();
array_delete(e3, -1, 1);
var e4 = six();
array_delete(e4, 6, 0);
show_debug_message("delete: {0} {1} {2} {3}", e1, e2, e3, e4);
show_debug_message("delete 4, 5: {0}", fails(function() { array_delete(six(), 4, 5); }));
show_debug_message("delete -7: {0}", fails(function() { array_delete(six(), -7, 1); }));
show_debug_message("delete missing count: {0}", fails(function() { array_delete(six(), 1); }));

var r1 = [1, 2, 3];
array_resize(r1, 1);
var r2 = [1];
array_resize(r2, 3);
show_debug_message("resize: {0} {1}", r1, r2);

// Searches use the loose equality.
show_debug_message("get_index: {0} {1} {2} {3} {4} {5}", array_get_index([5, 6, 5], 5), array_get_index([5, 6, 5], 5, 2, -3),
    array_get_index([1, 2], "1"), array_get_index([1.0, 2], 1), array_get_index([true], 1), array_get_index([5, 6, 5], 5, 1));
show_debug_message("get_index ranges: {0} {1} {2}", array_get_index([1, 2, 3], 3, -1), array_get_index([1, 2, 3], 1, 3, 0),
    fails(function() { array_get_index([1, 2, 3], 1, 4); }));
show_debug_message("contains: {0} {1} {2} {3} {4}", array_contains([NaN], NaN), array_contains([undefined], undefined),
    array_contains([0.0], -0.0), array_contains(["a"], "a"), array_contains([[1]], [1]));
show_debug_message("big integers: {0} {1}", array_contains([9007199254740993], 9007199254740992.0),
    array_contains([9223372036854775807], 9223372036854775807.0));

// Copies.
var dest = [];
array_copy(dest, 2, [7, 8, 9], 0, 3);
var back = [0, 0, 0];
array_copy(back, 0, [7, 8, 9], 2, -3);
var last = [1, 2, 3];
array_copy(last, -1, ["x"], 0, 1);
var overlap = [1, 2, 3, 4];
array_copy(overlap, 1, overlap, 0, 3);
show_debug_message("copy: {0} {1} {2} {3}", dest, back, last, overlap);
var untouched = [1, 2];
show_debug_message("copy 0, 4: {0}, dest {1}", fails(method({u: untouched}, function() { array_copy(u, 0, [7, 8, 9], 0, 4); })),
    untouched);
show_debug_message("copy dest -5: {0}", fails(function() { array_copy([1, 2, 3], -5, [1], 0, 1); }));

// Maps: results stand at their source indexes.
function times10(x, i) {
    return x * 10;
}
show_debug_message("map: {0} {1} {2} {3}", array_map([1, 2, 3], times10), array_map([1, 2, 3, 4], times10, 2),
    array_map([1, 2, 3], times10, 0, 0), array_map([1, 2, 3], function(x, i) { return i; }, 2, -2));
show_debug_message("map range: {0}", fails(function() { array_map([1], times10, 2); }));
show_debug_message("map failing: {0}", fails(function() { array_map([1, "a"], function(x, i) { if (i == 1) throw "stop at " + x; return x; }); }));

// any: stops at the first true result by the truthiness rule.
var calls = {n: 0};
var counter = method(calls, function(x, i) {
    n += 1;
    return x;
});
show_debug_message("any: {0} after {1} calls", array_any([0, 0, 1, 1], counter), calls.n);
calls.n = 0;
show_debug_message("any of []: {0} after {1} calls", array_any([], counter), calls.n);
show_debug_message("any truth: {0} {1} {2}", array_any([0], function(x, i) { return "s"; }),
    array_any([0], function(x, i) { return 0.5; }), array_any([0], function(x, i) { return 0.6; }));

// Sorting by the kind order.
function sorted(values, mode) {
    array_sort(values, mode);
    return values;
}
show_debug_message("sort: {0} {1} {2} {3}", sorted([3, 1, 2], undefined), sorted([3, 1, 2], true), sorted([3, 1, 2], false),
    sorted([3, 1, 2], 0));
show_debug_message("sort kinds: {0}", sorted(["b", 10, undefined, "B", 2, "a"], true));
show_debug_message("sort strings: {0} {1}", sorted(["10", "9"], true), sorted(["ab", "a", "", "é", "z"], true));
show_debug_message("sort numbers: {0}", sorted([2.5, true, -infinity, 0, -0.0, infinity, -3, 1e300], true));
show_debug_message("sort descending kinds: {0}", sorted([undefined, 1, "a"], false));
show_debug_message("sort modes: {0} {1} {2}", sorted([1, 2], 0.5), sorted([1, 2], 0.6), sorted([1, 2], "text"));
var many = [];
for (var i = 0; i < 500; i++) array_push(many, (i * 7919) % 500);
array_sort(many, true);
var ordered = true;
for (var i = 0; i < 500; i++) if (many[i] != i) ordered = false;
show_debug_message("500 sorted: {0}", ordered);
var equal = array_create(2000, 4);
array_sort(equal, true);
show_debug_message("2000 equal values: {0} {1}", array_length(equal), equal[1999]);

// Sorting with a comparator: a negative result puts the first argument first.
show_debug_message("comparator: {0} {1}", sorted([3, 1, 2, 5, 4], function(x, y) { return x - y; }),
    sorted([3, 1, 2, 5, 4], function(x, y) { return y - x; }));
show_debug_message("comparator on structs: {0}",
    sorted([{k: 2}, {k: 3}, {k: 1}], function(x, y) { return x.k - y.k; }));
show_debug_message("comparator booleans: {0}", sorted([3, 1, 2], function(x, y) { return x < y ? -1 : true; }));
show_debug_message("comparator string: {0}", fails(function() { array_sort([2, 1], function(x, y) { return "less"; }); }));
show_debug_message("comparator NaN: {0}", fails(function() { array_sort([2, 1], function(x, y) { return NaN; }); }));
show_debug_message("comparator nothing: {0}", fails(function() { array_sort([2, 1], function(x, y) {}); }));
var never = {n: 0};
var count_calls = method(never, function(x, y) {
    n += 1;
    return 0;
});
array_sort([1], count_calls);
array_sort([], count_calls);
show_debug_message("short arrays call nothing: {0}", never.n);
// A comparator that throws leaves a permutation of the elements behind.
var partial = [5, 4, 3, 2, 1, 0];
var thrower = {n: 0};
show_debug_message("comparator throws: {0}", fails(method({partial: partial, thrower: thrower}, function() {
    array_sort(partial, method(thrower, function(x, y) {
        n += 1;
        if (n == 4) throw "fourth comparison";
        return x - y;
    }));
})));
var check = array_map(partial, function(x, i) { return x; });
array_sort(check, true);
show_debug_message("still a permutation: {0}", check);
// A comparator that changes the array being sorted sees the array, not the copy being sorted, and
// the sorted copy is written back at the end.
var target = [3, 1, 2];
var meddler = {target: target};
array_sort(target, method(meddler, function(x, y) {
    target[0] = 100;
    return x - y;
}));
show_debug_message("written back: {0}", target);
show_debug_message("sort not an array: {0}", fails(function() { array_sort(5); }));
