// Rooms: the objects that live in them, what blocks a walk, the doors between them and the camera.

// Tiles of the room tile layers that nobody walks through (tile numbers as Tiled shows them):
// water, fences, the hedge, tree trunks, the cottage, bushes, rocks, the sign and the barrel.
#macro MEADOW_BLOCKING_TILES [8, 9, 10, 12, 13, 15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30]

// The doors, read from the game's data files as the route graph reads them: "doors" joins two
// points, each a location and a point name, and "locations" names each location's room. A door
// leads both ways; each entry is the room and point a door stands at, and where it leads.
function meadow_read_doors() {
    var locations = meadow_read_data("data/locations.json");
    var joins = meadow_read_data("data/doors.json");
    var doors = [];
    var names = struct_get_names(joins);
    for (var i = 0; i < array_length(names); i++) {
        var a = meadow_place(locations, names[i]);
        var b = meadow_place(locations, struct_get(joins, names[i]));
        array_push(doors, {room: a.room, point: a.point, to_room: b.room, to_point: b.point});
        array_push(doors, {room: b.room, point: b.point, to_room: a.room, to_point: a.point});
    }
    return doors;
}

// A data file's JSON, read by its asset name as a file outside the local data folder.
function meadow_read_data(path) {
    var buffer = buffer_load(path);
    var text = buffer_read(buffer, buffer_text);
    buffer_delete(buffer);
    return json_parse(text);
}

// The room and point of "location/point".
function meadow_place(locations, text) {
    var cut = string_pos("/", text);
    var location = string_copy(text, 1, cut - 1);
    return {
        room: string_to_asset(struct_get(locations, location).gm_room),
        point: string_copy(text, cut + 1, string_length(text) - cut),
    };
}

// The game objects. The game object outlives room changes and builds each room's cast when the
// room starts; the player and Wren belong to their room.
function meadow_define_objects() {
    global.obj_game = object_create("obj_game", undefined, {
        room_start: function() { meadow_room_start(); },
    });
    object_persists_on_room_change(global.obj_game);
    global.obj_player = object_create("obj_player", undefined, {
        step: function() { meadow_player_step(self); },
        // The player draws the cast, so that whoever stands lower is drawn in front.
        draw: function() { meadow_draw_cast(self); },
    });
    global.obj_wren = object_create("obj_wren", undefined, {
        draw: function() {},
    });
    instance_create_depth(0, 0, 0, global.obj_game);
}

function meadow_room_start() {
    var m = global.meadow;
    meadow_read_blocked_cells(m);
    var start = meadow_room_entry(m);
    m.player.x = start[0];
    m.player.y = start[1];
    m.player.facing = start[2];
    m.player.moving = false;
    m.arrival = undefined;
    global.player = instance_create_layer(m.player.x, m.player.y, "Instances", global.obj_player);
    meadow_player_pose(global.player, m.player);
    global.wren = undefined;
    if (room() == rm_meadow) {
        // Wren greets a frequent visitor differently.
        t2_write_world_fact("meadow_visits", t2_read_world_fact("meadow_visits") + 1);
        global.wren = instance_create_layer(m.wren.x, m.wren.y, "Instances", global.obj_wren);
        meadow_wren_pose(m);
        // Wren may have set off while the player was away: she walks the rest of her way here.
        if (m.wren.walking) meadow_wren_find_path(m);
    }
    meadow_camera_follow(m);
}

// Where the player stands on entering the room, and facing where: in front of the door that was
// walked through, or at the room's start when the game begins (or a save put the player there).
function meadow_room_entry(m) {
    if (m.arrival != undefined) {
        var p = trellis_point_find_by_name(room(), m.arrival);
        if (room() == rm_meadow) return [p.x + 24, p.y + 14, "right"];
        return [p.x + 8, p.y + 30, "down"];
    }
    if (m.loaded_position != undefined) {
        var at = m.loaded_position;
        m.loaded_position = undefined;
        return at;
    }
    if (room() == rm_meadow) return [40, 126, "right"];
    return [72, 158, "down"];
}

// Marks the 8-pixel cells that the blocking tiles of the room's tile layers cover, and hands them
// to the path grid on which Wren finds her way.
function meadow_read_blocked_cells(m) {
    var w = room_width() div 8;
    var h = room_height() div 8;
    m.cells_w = w;
    m.cells_h = h;
    m.blocked = array_create(w * h, false);
    var blocking = MEADOW_BLOCKING_TILES;
    var layers = ["Ground", "Decor"];
    for (var l = 0; l < array_length(layers); l++) {
        var tiles = room_data_read_tilemap(room(), layers[l]);
        for (var i = 0; i < array_length(tiles); i++) {
            var cell = tiles[i] & $FFFFFFFF;
            var tile = tiles[i] >> 32;
            if (!array_contains(blocking, tile)) continue;
            // A 16-pixel tile covers two cells across and two down.
            m.blocked[cell] = true;
            m.blocked[cell + 1] = true;
            m.blocked[cell + w] = true;
            m.blocked[cell + w + 1] = true;
        }
    }
    hyperpath_init_local_pathfinding(w, h);
    for (var y = 0; y < h; y++) {
        for (var x = 0; x < w; x++) {
            hyperpath_set_local_position_cost(x, y, 1);
            if (m.blocked[y * w + x]) hyperpath_set_local_position_is_taken(x, y, true);
        }
    }
    // Paths keep a step away from walls and water where they can.
    hyperpath_surround_taken_tiles_with_bad_tiles(3);
}

function meadow_cell_blocked(m, px, py) {
    if (px < 0 || py < 0) return true;
    var cx = floor(px) div 8;
    var cy = floor(py) div 8;
    if (cx >= m.cells_w || cy >= m.cells_h) return true;
    return m.blocked[cy * m.cells_w + cx];
}

// Whether feet at (x, y) would stand on a blocked cell: the feet cover 10 × 4 pixels above y.
function meadow_feet_blocked(m, x, y) {
    return meadow_cell_blocked(m, x - 5, y - 4) || meadow_cell_blocked(m, x + 4, y - 4)
        || meadow_cell_blocked(m, x - 5, y - 1) || meadow_cell_blocked(m, x + 4, y - 1);
}

// The door whose point the feet at (x, y) stand on in the current room, or undefined.
function meadow_door_at(x, y) {
    var doors = global.meadow.doors;
    for (var i = 0; i < array_length(doors); i++) {
        var door = doors[i];
        if (door.room != room()) continue;
        var p = trellis_point_find_by_name(room(), door.point);
        if (x >= p.x && x < p.x + 16 && y - 2 >= p.y && y - 2 < p.y + 16) return door;
    }
    return undefined;
}

function meadow_go_through(m, door) {
    m.arrival = door.to_point;
    room_goto(door.to_room);
    tango_play("event:/Sfx/Door");
}

// The view keeps the window's shape with 180 units of height, and follows the player within the
// room's bounds, on whole units.
function meadow_camera_follow(m) {
    var size = window_get_output_dimensions();
    var view_h = 180;
    var view_w = clamp(round(view_h * size[0] / max(1, size[1])), 240, room_width());
    camera_set_view_size(view_w, view_h);
    var cx = clamp(round(m.player.x - view_w / 2), 0, room_width() - view_w);
    var cy = clamp(round(m.player.y - 8 - view_h / 2), 0, room_height() - view_h);
    camera_set_view_pos(cx, cy);
    m.view_x = cx;
    m.view_y = cy;
    m.view_w = view_w;
    m.view_h = view_h;
}

// The example's rooms by name.
function meadow_room_name(id) {
    if (id == rm_menu) return "rm_menu";
    if (id == rm_meadow) return "rm_meadow";
    return "room " + string(id);
}
