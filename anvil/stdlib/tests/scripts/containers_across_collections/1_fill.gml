// Containers kept in globals hold the only references to their values; the host collects between
// chunks (under the stress switch, fully), so the next chunks see what survived.
var m = ds_map_create();
var l = ds_list_create();
var q = ds_priority_create();
var g = ds_grid_create(2, 2);
for (var i = 0; i < 50; i++) {
    m[string("key{0}", i)] = [i, string("map{0}", i)];
    ds_list_add(l, {n: i, text: string("list{0}", i)});
    ds_priority_add(q, [string("queue{0}", i)], i);
}
g[# 1, 1] = {inner: ["grid"]};
m[{}] = "a struct key";
variable_global_set("kept", {map: m, list: l, queue: q, grid: g});
// Dropped containers with values of their own: only garbage after this chunk.
repeat (20) {
    var dropped = ds_map_create();
    dropped["x"] = [1, 2, 3];
    var dropped_list = ds_list_create();
    ds_list_add(dropped_list, {big: array_create(100, "y")});
}
show_debug_message("filled");
