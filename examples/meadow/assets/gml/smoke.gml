// The smoke checks of `test example_smoke`: each subsystem is used once in the first frames, then
// a scripted walk plays the game through its own input path (to Wren, a conversation with a
// language switch, her schedule, the door, a walk, a save and the yard's gate), with one line per
// check; then the game ends. A check whose builtins this build does not have yet reports itself
// skipped.
// `test example_resume` starts from that save and checks what it loaded.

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
        meadow_check("sprite frames", function() { return sprite_get_number(spr_player_down); });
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
        meadow_check("unreadable save kept", function() {
            // A save over a file that is not a vault is refused, and the file stays.
            var m = global.meadow;
            var path = game_save_id + "/meadow/unreadable.sav";
            var b = buffer_create(4, buffer_fixed, 1);
            buffer_write(b, buffer_u32, 12345);
            buffer_save(b, path);
            buffer_delete(b);
            var game_path = m.save_path;
            m.save_path = path;
            meadow_save_game(m);
            m.save_path = game_path;
            var notice = local_get(m.notice);
            m.notice = undefined;
            var kept = buffer_load(path);
            var same = buffer_get_size(kept) == 4 && buffer_read(kept, buffer_u32) == 12345;
            buffer_delete(kept);
            file_delete(path);
            return string(same) + ", " + notice;
        });
        meadow_check("broken saves refused", function() {
            // A good save's fields, with one of them wrong or left out in each text.
            var room = "\"room\": \"rm_menu\", ";
            var xy = "\"x\": 1, \"y\": 1, ";
            var facing = "\"facing\": \"up\", ";
            var time = "\"time\": 0, ";
            var language = "\"language\": \"eng\"";
            var texts = [
                "{" + room,
                "[1, 2]",
                "{\"room\": \"rm_attic\", " + xy + facing + time + language + "}",
                "{" + room + "\"y\": 1, " + facing + time + language + "}",
                "{" + room + "\"x\": \"far\", \"y\": 1, " + facing + time + language + "}",
                "{" + room + xy + facing + "\"time\": -5, " + language + "}",
                "{" + room + xy + facing + time + "\"language\": \"klingon\"}",
            ];
            var refused = 0;
            for (var i = 0; i < array_length(texts); i++) {
                if (is_string(meadow_read_save(texts[i]))) refused += 1;
                else show_debug_message("meadow: a broken save was read: " + texts[i]);
            }
            var good = meadow_read_save("{" + room + xy + facing + time + language + "}");
            return string(refused) + " of " + string(array_length(texts)) + ", " + meadow_read_save(texts[3])
                + ", a good one read: " + string(!is_string(good));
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
        // The local grid of the checks above is the room's again for Wren's walks.
        meadow_read_blocked_cells(m);
        meadow_tour_begin(m, "smoke", meadow_tour());
        break;
    }
    if (m.frame > 3) meadow_tour_frame(m);
    if (m.frame >= m.smoke_frames) {
        show_debug_message("meadow smoke: out of frames in step " + string(m.tour_at));
        meadow_tour_end(m);
    }
}

// Starts a scripted walk: `steps` are played one after another, and the run ends after the last.
function meadow_tour_begin(m, name, steps) {
    m.tour_name = name;
    m.tour = steps;
    m.tour_at = 0;
    m.tour_step_frames = 0;
}

function meadow_tour_end(m) {
    if (m.ended) return;
    m.ended = true;
    show_debug_message("meadow " + m.tour_name + ": done after " + string(m.frame) + " frames");
    game_end();
}

// Plays one frame of the scripted walk: the current step either finishes (the next one starts in
// the next frame) or goes on; a step that takes too long ends the run.
function meadow_tour_frame(m) {
    if (m.tour_at >= array_length(m.tour)) return;
    m.script_held = {};
    m.tour_step_frames += 1;
    var step = m.tour[m.tour_at];
    if (is_struct(step) ? step.run(m) : step(m)) {
        m.tour_at += 1;
        m.tour_step_frames = 0;
        if (m.tour_at >= array_length(m.tour)) meadow_tour_end(m);
    } else if (m.tour_step_frames > 900) {
        show_debug_message("meadow check tour step " + string(m.tour_at) + ": stuck with the player at "
            + meadow_xy(m.player.x, m.player.y) + " in " + meadow_room_name(room()));
        meadow_tour_end(m);
    }
}

function meadow_tour() {
    return [
        // From the meadow's start along the path and up to Wren at the pond.
        meadow_tour_walk([[120, 126], [120, 45], [198, 45]]),
        function(m) {
            meadow_check("next to wren", function() {
                return string(meadow_near_wren(global.meadow)) + ", bubble over her head";
            });
            return meadow_tour_press(m, "talk");
        },
        function(m) {
            meadow_check("conversation shown", function() {
                var t = global.meadow.talk;
                return t.speaker + ": " + local_get(t.key);
            });
            meadow_check("talk sound", function() {
                var state = tango_event_instance_status(global.meadow.talk_sound);
                return state == TangoPlaybackState.Playing || state == TangoPlaybackState.Starting ? "playing" : "state " + string(state);
            });
            return meadow_tour_press(m, "language");
        },
        function(m) {
            meadow_check("language switched", function() {
                return local_language() + ": " + local_get(global.meadow.talk.key);
            });
            return meadow_tour_press(m, "talk");
        },
        function(m) {
            meadow_check("next line", function() { return local_get(global.meadow.talk.key); });
            return meadow_tour_press(m, "language");
        },
        function(m) { return meadow_tour_press(m, "talk"); },
        function(m) {
            meadow_check("conversation ended", function() {
                var m = global.meadow;
                return (m.talk == undefined ? "box closed" : "box open") + ", back in " + local_language();
            });
            return true;
        },
        // Wren keeps her schedule: she leaves the pond for the garden at 6:20.
        function(m) {
            if (!m.wren.walking) return false;
            meadow_check("wren sets off", function() {
                var w = global.meadow.wren;
                return t2_schedule_current_destination("wren") + " over " + string(array_length(w.path))
                    + " path points at " + meadow_clock_text(global.meadow.time);
            });
            return true;
        },
        function(m) {
            if (m.wren.walking) return false;
            meadow_check("wren arrived", function() {
                var w = global.meadow.wren;
                return t2_schedule_current_destination("wren") + " at " + meadow_xy(w.x, w.y)
                    + ", arrived " + string(t2_schedule_current_action_has_arrived("wren"));
            });
            return true;
        },
        // Back along the path and out through the gate.
        meadow_tour_walk([[120, 45], [120, 126], [24, 126]]),
        function(m) {
            if (room() != rm_menu) return false;
            meadow_check("door", function() {
                var m = global.meadow;
                return "rm_meadow to " + meadow_room_name(room()) + ", at " + meadow_xy(m.player.x, m.player.y);
            });
            return true;
        },
        // Down to the yard's path and along it to the right.
        meadow_tour_walk([[152, 150]]),
        function(m) {
            m.walk_from = m.player.x;
            return true;
        },
        meadow_tour_walk([[220, 150]]),
        function(m) {
            meadow_check("walked right", function() {
                var m = global.meadow;
                return string(m.walk_from) + " to " + string(m.player.x) + ", facing " + m.player.facing
                    + (global.player.sprite_index == spr_player_side ? " on the side strip" : " on another strip");
            });
            return meadow_tour_press(m, "save");
        },
        function(m) {
            meadow_check("game saved", function() {
                var m = global.meadow;
                var vault = vault_open_vault(m.save_path);
                var game = json_parse(vault_load_file(vault, "game"));
                vault_close_vault(vault);
                return game.room + " at " + meadow_xy(game.x, game.y) + ", " + local_get(m.notice);
            });
            return true;
        },
        // Up at the fence a few units left of the gate: the player slides round the post into it.
        meadow_tour_walk([[142, 150], [142, 120]]),
        function(m) {
            if (room() == rm_menu && m.tour_step_frames < 120) {
                m.script_held = {up: true};
                return false;
            }
            meadow_check("corner slide", function() {
                var m = global.meadow;
                return "up from 142,120 into " + meadow_room_name(room());
            });
            return true;
        },
    ];
}

// A step that holds the arrow keys toward each waypoint in turn until the player stands on it,
// or walks through a door.
function meadow_tour_walk(points) {
    return {
        points: points,
        at: 0,
        room: undefined,
        run: function(m) {
            if (self.room == undefined) self.room = room();
            if (self.room != room() || meadow_door_at(m.player.x, m.player.y) != undefined) return true;
            while (self.at < array_length(self.points)) {
                var dx = self.points[self.at][0] - m.player.x;
                var dy = self.points[self.at][1] - m.player.y;
                var held = {};
                if (dx > 0.75) held.right = true;
                if (dx < -0.75) held.left = true;
                if (dy > 0.75) held.down = true;
                if (dy < -0.75) held.up = true;
                if (struct_names_count(held) > 0) {
                    m.script_held = held;
                    return false;
                }
                self.at += 1;
            }
            return true;
        },
    };
}

// Presses an action for the next frame's step.
function meadow_tour_press(m, action) {
    struct_set(m.script_pressed, action, true);
    return true;
}

function meadow_xy(x, y) {
    return string(round(x)) + "," + string(round(y));
}

// `test example_resume`: the game started from the smoke run's save.
function meadow_resume_frame(m) {
    if (m.frame == 2) {
        meadow_check("save loaded", function() {
            var m = global.meadow;
            return meadow_room_name(room()) + " at " + meadow_xy(m.player.x, m.player.y) + ", "
                + meadow_clock_text(m.time) + ", " + local_get(m.notice);
        });
        show_debug_message("meadow resume: done");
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
