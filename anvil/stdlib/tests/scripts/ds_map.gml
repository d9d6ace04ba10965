// ds_map: key normalisation, index access, deletion, key listing, ids and coercions.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}

var m = ds_map_create();
var next = ds_map_create();
show_debug_message("ids: next is {0} more, as an integer {1}, as a float {2}", int64(next) - int64(m),
    typeof(int64(m)), typeof(real(m)));
show_debug_message("text: {0}, json: {1}", string(m), json_stringify(next) == string(int64(next)));

// 3.0 and 3 are one key, 3.5 is its own, -0.0 is 0, booleans and strings are their own keys.
m[3.0] = "a";
m[3.5] = "b";
m[-0.0] = "zero";
m[true] = "true";
m["3"] = "text";
show_debug_message("lookups: {0} {1} {2} {3} {4} {5} {6}", m[3], m[3.5], m[0], m[1], m[true], m["3"], m[4]);
m[3] = "replaced";
show_debug_message("replaced: {0}, keys {1}", m[3.0], array_length(ds_map_keys_to_array(m)));
show_debug_message("key kinds: {0}", ds_map_keys_to_array(m));

// NaN is a key like any other float; 2^63 saturates to the largest integer.
m[NaN] = "nan";
m[9223372036854775808.0] = "big";
show_debug_message("nan {0}, big {1}", m[NaN], m[9223372036854775807]);

// Heap values are keys by identity.
var a = [1];
var b = [1];
m[a] = "array a";
show_debug_message("identity: {0} {1}", m[a], m[b]);
m[undefined] = "undefined key";
show_debug_message("undefined key: {0}", m[undefined]);

// Deletion returns what was stored.
var d = ds_map_create();
d["k"] = 1;
show_debug_message("delete: {0} then {1}, keys {2}", ds_map_delete(d, "k"), ds_map_delete(d, "k"), ds_map_keys_to_array(d));
d[2] = "two";
show_debug_message("delete 2.0: {0}, empty {1}", ds_map_delete(d, 2.0), ds_map_keys_to_array(d));

// Many keys, then most of them removed: the rest stay reachable.
var big = ds_map_create();
for (var i = 0; i < 1000; i++) big[i] = i * i;
for (var i = 0; i < 1000; i++) if (i % 7 != 0) ds_map_delete(big, i);
var ok = true;
for (var i = 0; i < 1000; i++) {
    var expected = i % 7 == 0 ? i * i : undefined;
    if (big[i] != expected) ok = false;
}
show_debug_message("after deletes: {0} keys, all as expected {1}", array_length(ds_map_keys_to_array(big)), ok);

// Errors.
show_debug_message("two indexes: {0}", fails(method({m: m}, function() { return m[1, 2]; })));
show_debug_message("two indexes write: {0}", fails(method({m: m}, function() { m[1, 2] = 0; })));
show_debug_message("field: {0}", fails(method({m: m}, function() { return m.x; })));
show_debug_message("field write: {0}", fails(method({m: m}, function() { m.x = 1; })));
show_debug_message("delete 5: {0}", fails(function() { ds_map_delete(5, 1); }));
show_debug_message("keys 5: {0}", fails(function() { ds_map_keys_to_array(5); }));
show_debug_message("delete list: {0}", fails(function() { ds_map_delete(ds_list_create(), 1); }));
show_debug_message("keys list: {0}", fails(function() { ds_map_keys_to_array(ds_list_create()); }));
show_debug_message("keys of an empty map: {0}", ds_map_keys_to_array(ds_map_create()));
