var kept = variable_global_get("kept");
var m = kept.map;
var ok = true;
for (var i = 0; i < 50; i++) {
    var v = m[string("key{0}", i)];
    if (v[0] != i || v[1] != string("map{0}", i)) ok = false;
    var e = kept.list[| i];
    if (e.n != i || e.text != string("list{0}", i)) ok = false;
}
var struct_keys = 0;
var keys = ds_map_keys_to_array(m);
for (var i = 0; i < array_length(keys); i++) if (is_struct(keys[i])) struct_keys += 1;
show_debug_message("map and list intact: {0}, struct keys {1}, grid {2}", ok, struct_keys, kept.grid[# 1, 1].inner);
// Replace half of the map's values and the grid cell: the new values must survive too.
for (var i = 0; i < 25; i++) m[string("key{0}", i)] = [string("new{0}", i)];
kept.grid[# 0, 0] = ["fresh"];
