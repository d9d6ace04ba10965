// ds_list: appending, index access past the end, searches with the loose equality, deletion.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function items(list) {
    var out = [];
    for (var i = 0; i < ds_list_size(list); i++) array_push(out, list[| i]);
    return out;
}

var l = ds_list_create();
ds_list_add(l, 1, "a", undefined);
ds_list_add(l);
show_debug_message("added: {0} size {1}", items(l), ds_list_size(l));

var e = ds_list_create();
e[| 3] = 7;
show_debug_message("write past the end: {0}, index 10 reads {1}", items(e), e[| 10]);
e[1] = "plain index";
show_debug_message("plain index syntax: {0} {1}", e[1], e[| 1.9]);

show_debug_message("find: {0} {1} {2} {3} {4} {5}", ds_list_find_index(l, 1.0), ds_list_find_index(l, true),
    ds_list_find_index(l, "a"), ds_list_find_index(l, undefined), ds_list_find_index(l, NaN), ds_list_find_index(l, "A"));
var nan_list = ds_list_create();
ds_list_add(nan_list, NaN);
show_debug_message("NaN is never found: {0}; empty list: {1}", ds_list_find_index(nan_list, NaN),
    ds_list_find_index(ds_list_create(), undefined));

var d = ds_list_create();
ds_list_add(d, 0, 1, 2, 3);
show_debug_message("delete 4: {0}", fails(method({d: d}, function() { ds_list_delete(d, 4); })));
ds_list_delete(d, 1);
show_debug_message("after delete 1: {0}", items(d));
show_debug_message("delete -1: {0}", fails(method({d: d}, function() { ds_list_delete(d, -1); })));
ds_list_clear(d);
show_debug_message("cleared: {0}", ds_list_size(d));
ds_list_add(d, "again");
show_debug_message("filled again: {0}", items(d));

// Errors.
show_debug_message("two indexes: {0}", fails(method({l: l}, function() { return l[| 1, 2]; })));
show_debug_message("two indexes write: {0}", fails(method({l: l}, function() { l[1, 2] = 0; })));
show_debug_message("negative index: {0}", fails(method({l: l}, function() { return l[| -1]; })));
show_debug_message("string index: {0}", fails(method({l: l}, function() { l[| "0"] = 1; })));
show_debug_message("field: {0}", fails(method({l: l}, function() { return l.size; })));
show_debug_message("huge index: {0}", fails(method({l: l}, function() { l[| 9223372036854775807] = 1; })));
show_debug_message("size of a map: {0}", fails(function() { ds_list_size(ds_map_create()); }));
show_debug_message("add to a number: {0}", fails(function() { ds_list_add(3, 1); }));
show_debug_message("size of nothing: {0}", fails(function() { ds_list_size(); }));

// Ids and text.
var next = ds_list_create();
show_debug_message("ids: {0}, text {1}, json {2}", int64(next) - int64(nan_list) > 0, string(next),
    json_stringify(next) == string(int64(next)));
