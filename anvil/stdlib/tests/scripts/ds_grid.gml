// ds_grid: two-index access inside the grid only, regions checked whole before writing, clearing.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function rows(g) {
    var out = "";
    for (var y = 0; y < ds_grid_height(g); y++) {
        var row = [];
        for (var x = 0; x < ds_grid_width(g); x++) array_push(row, g[# x, y]);
        out += string(row);
    }
    return out;
}

var g = ds_grid_create(3, 2);
show_debug_message("3x2: {0} {1} {2}", ds_grid_width(g), ds_grid_height(g), rows(g));
g[# 2, 1] = "last";
g[0, 1] = "plain index";
show_debug_message("cells: {0}", rows(g));
show_debug_message("read 3, 0: {0}", fails(method({g: g}, function() { return g[# 3, 0]; })));
show_debug_message("write 0, 2: {0}", fails(method({g: g}, function() { g[# 0, 2] = 1; })));
show_debug_message("one index: {0}", fails(method({g: g}, function() { return g[0]; })));
show_debug_message("three indexes: {0}", fails(method({g: g}, function() { g[0, 0, 0] = 1; })));
show_debug_message("negative index: {0}", fails(method({g: g}, function() { return g[# -1, 0]; })));

ds_grid_set_region(g, 0, 0, 2, 1, "all");
show_debug_message("whole region: {0}", rows(g));
show_debug_message("invalid region: {0}", fails(method({g: g}, function() { ds_grid_set_region(g, 1, 0, 0, 1, 0); })));
show_debug_message("region too large: {0}", fails(method({g: g}, function() { ds_grid_set_region(g, 0, 0, 3, 1, "no"); })));
show_debug_message("unchanged: {0}", rows(g));
ds_grid_set_region(g, 1, 1, 1, 1, "one");
show_debug_message("one cell: {0}", rows(g));
ds_grid_set_region(g, 1, 0, 2, 0);
show_debug_message("region without a value: {0}", rows(g));
ds_grid_clear(g, 0);
show_debug_message("cleared to 0: {0}", rows(g));
ds_grid_clear(g);
show_debug_message("cleared: {0}", rows(g));

// Empty grids.
var flat = ds_grid_create(0, 4);
show_debug_message("0x4: {0} {1}", ds_grid_width(flat), fails(method({g: flat}, function() { return g[# 0, 0]; })));
show_debug_message("0x4 region: {0}", fails(method({g: flat}, function() { ds_grid_set_region(g, 0, 0, 0, 0, 1); })));

// Sizes.
show_debug_message("negative width: {0}", fails(function() { ds_grid_create(-1, 2); }));
show_debug_message("overflowing size: {0}", fails(function() { ds_grid_create(4294967296, 4294967296); }));
show_debug_message("too many cells: {0}", fails(function() { ds_grid_create(100000, 100000); }));
show_debug_message("not a grid: {0}", fails(function() { ds_grid_width(ds_map_create()); }));
show_debug_message("a number: {0}", fails(function() { ds_grid_clear(7, 0); }));
show_debug_message("field: {0}", fails(method({g: g}, function() { return g.width; })));
var next = ds_grid_create(1, 1);
show_debug_message("ids: {0}", int64(next) - int64(flat));
