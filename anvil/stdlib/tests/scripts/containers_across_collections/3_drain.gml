var kept = variable_global_get("kept");
var m = kept.map;
var ok = true;
for (var i = 0; i < 25; i++) if (m[string("key{0}", i)][0] != string("new{0}", i)) ok = false;
var top = [];
repeat (3) array_push(top, ds_priority_delete_max(kept.queue)[0]);
show_debug_message("replaced values: {0}, queue {1}, grid {2} {3}", ok, top, kept.grid[# 0, 0], kept.grid[# 1, 1]);
