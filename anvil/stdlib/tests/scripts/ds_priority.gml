// ds_priority: greatest priority first under the total order of floats, the tie order the heap
// layout gives, clearing and errors.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function drain(q) {
    var out = [];
    repeat (ds_priority_size(q) + 1) array_push(out, ds_priority_delete_max(q));
    return out;
}

var q = ds_priority_create();
ds_priority_add(q, "a", 1);
ds_priority_add(q, "b", 3);
ds_priority_add(q, "c", 2);
show_debug_message("by priority: {0}", drain(q));

// true and 1 are equal; -0 is below 0; a positive NaN is above infinity, a negative one below -infinity.
ds_priority_add(q, "minus zero", -0.0);
ds_priority_add(q, "zero", 0);
ds_priority_add(q, "nan", NaN);
ds_priority_add(q, "infinity", infinity);
ds_priority_add(q, "minus nan", -NaN);
ds_priority_add(q, "minus infinity", -infinity);
show_debug_message("total order: {0}", drain(q));

// Equal priorities: the heap layout decides.
ds_priority_add(q, "w", 5);
ds_priority_add(q, "x", 5);
ds_priority_add(q, "y", true * 5);
ds_priority_add(q, "z", 5.0);
show_debug_message("four ties: {0}", drain(q));
ds_priority_add(q, "w", 1);
ds_priority_add(q, "x", true);
ds_priority_add(q, "y", 1.0);
show_debug_message("three ties: {0}", drain(q));

// A larger mix comes out in priority order.
for (var i = 0; i < 100; i++) ds_priority_add(q, i, (i * 37) % 100);
var out = drain(q);
var ok = true;
for (var i = 0; i < 100; i++) if ((out[i] * 37) % 100 != 99 - i) ok = false;
show_debug_message("100 in order: {0}, then {1}", ok, out[100]);

ds_priority_add(q, 1, 1);
ds_priority_add(q, 2, 2);
ds_priority_add(q, 3, 3);
ds_priority_delete_max(q);
show_debug_message("size: {0}", ds_priority_size(q));
ds_priority_destroy(q);
show_debug_message("destroyed: {0}", ds_priority_size(q));
ds_priority_add(q, "still usable", 1);
ds_priority_clear(q);
ds_priority_add(q, "after clear", 1);
show_debug_message("usable: {0}", drain(q));

// Errors leave the queue unchanged.
show_debug_message("string priority: {0}", fails(method({q: q}, function() { ds_priority_add(q, "v", "high"); })));
show_debug_message("missing priority: {0}", fails(method({q: q}, function() { ds_priority_add(q, "v"); })));
show_debug_message("unchanged: {0}", ds_priority_size(q));
show_debug_message("not a queue: {0}", fails(function() { ds_priority_size(ds_list_create()); }));
show_debug_message("a number: {0}", fails(function() { ds_priority_add(1, 1, 1); }));
show_debug_message("index: {0}", fails(method({q: q}, function() { return q[0]; })));
show_debug_message("field write: {0}", fails(method({q: q}, function() { q.x = 0; })));
var next = ds_priority_create();
show_debug_message("ids: {0}", int64(next) - int64(q));
