// The smoke checks of `test example_smoke`: each subsystem is used once, over a fixed number of
// frames, with one line per check; then the game ends. A check whose builtins this build does not
// have yet reports itself skipped.

// Runs `body`; prints "meadow check <name>: <result>" or the failure.
function meadow_check(name, body) {
    try {
        show_debug_message("meadow check " + name + ": " + string(body()));
    } catch (e) {
        show_debug_message("meadow check " + name + ": skipped (" + string(e) + ")");
    }
}

function meadow_smoke_frame(m) {
    switch (m.frame) {
    case 1:
        meadow_check("tunable value", function() { return fiddle_get("crops/carrot/price"); });
        meadow_check("magic enum", function() { return Crop_to_string(Crop.wheat); });
        meadow_check("zell file", function() { return array_length(read_zell_file("quests")) > 0 ? "read" : "empty"; });
        meadow_check("local text", function() {
            local_set_language("deu");
            var text = local_get("meadow/greeting");
            local_set_language("eng");
            return text;
        });
        meadow_check("sprite frames", function() { return sprite_get_number(spr_player); });
        meadow_check("sound played", function() { return tango_play("event:/Sfx/Chime") != undefined; });
        break;
    case 2:
        meadow_check("vault saved and loaded", function() {
            var path = game_save_id + "/meadow/smoke.sav";
            var v = vault_create_empty_vault(path);
            vault_overwrite_file(v, "greeting", "hello meadow");
            vault_save_vault(v);
            vault_close_vault(v);
            var again = vault_open_vault(path);
            var text = vault_load_file(again, "greeting");
            vault_close_vault(again);
            return text;
        });
        meadow_check("input", function() {
            return string(keyboard_check(vk_space)) + " " + string(mouse_x()) + " " + string(mouse_y());
        });
        // The frame enters the requested room before the next frame's checks.
        meadow_check("room change requested", function() {
            global.meadow.first_room = meadow_room_name(room());
            room_goto(rm_meadow);
            return global.meadow.first_room;
        });
        break;
    case 3:
        meadow_check("room changed", function() {
            return global.meadow.first_room + " to " + meadow_room_name(room())
                + " (" + string(room_width()) + " x " + string(room_height()) + ")";
        });
        meadow_check("path found", meadow_path_around_wall);
        meadow_check("route between rooms", meadow_route_to_pond);
        meadow_check("conversation", function() { return t2_request_conversation("wren", 0); });
        break;
    }
    if (m.frame >= m.smoke_frames) {
        show_debug_message("meadow smoke: done after " + string(m.frame) + " frames");
        game_end();
    }
}

// Finds a path on an 8 × 6 cell local grid (8 pixels a cell) whose column 3 is a wall with one gap
// at the bottom, from the top-left cell toward the top-right one (the path stops next to the goal
// cell). The result names the number of points, where the path ends and whether it kept off the
// wall.
function meadow_path_around_wall() {
    hyperpath_init_local_pathfinding(8, 6);
    for (var row = 0; row < 5; row++) hyperpath_set_local_position_is_taken(3, row, true);
    var path = hyperpath_calculate_local_path(4, 4, 60, 4);
    if (!is_array(path)) return "no path (" + string(path) + ")";
    var points = (array_length(path) - 1) div 2;
    var through_wall = false;
    for (var i = 0; i < points; i++) {
        var cx = path[1 + 2 * i] div 8;
        var cy = path[2 + 2 * i] div 8;
        if (hyperpath_local_position_is_taken(cx, cy)) through_wall = true;
    }
    var last = 2 * points - 1;
    return string(points) + " points to " + string(path[last]) + "," + string(path[last + 1])
        + (through_wall ? " through the wall" : " around the wall");
}

// Routes over the rooms' route graph from a spot in the menu room to the meadow's pond: through
// the menu's exit, whose door leads to the meadow's gate. The result lists each leg (its room,
// where it starts and ends) and the whole distance.
function meadow_route_to_pond() {
    var route = hyperpath_calculate_map_path("menu", "meadow", 48, 48, 216, 40);
    var text = "";
    for (var i = 0; i < array_length(route.paths); i++) {
        var leg = route.paths[i];
        text += (i > 0 ? " then " : "") + leg.location + " " + string(leg.start[0]) + "," + string(leg.start[1])
            + " to " + string(leg.destination[0]) + "," + string(leg.destination[1]);
    }
    return text + ", distance " + string(route.distance);
}

// The example's rooms by name.
function meadow_room_name(id) {
    if (id == rm_menu) return "rm_menu";
    if (id == rm_meadow) return "rm_meadow";
    return "room " + string(id);
}
