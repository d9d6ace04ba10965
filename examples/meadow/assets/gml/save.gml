// The save: one vault under the local data folder holding the game as one JSON text.

function meadow_save_game(m) {
    var game = {
        room: meadow_room_name(room()),
        x: m.player.x,
        y: m.player.y,
        facing: m.player.facing,
        time: m.time,
        language: local_language(),
    };
    // The save goes into the vault already on disk, or a new one for the first save. A save that
    // fails leaves the game running and says so.
    var vault = undefined;
    try {
        try {
            vault = vault_open_vault(m.save_path);
        } catch (e) {
            // Only where there is no save does a new vault start: a file that cannot be opened
            // now may hold what the vault does not, so it stays as it is and nothing is saved.
            if (file_exists(m.save_path)) {
                show_debug_message("meadow: not saving over " + m.save_path + ", which could not be opened ("
                    + string(e) + ")");
                meadow_notice(m, "meadow/texts/save_failed");
                return;
            }
            vault = vault_create_empty_vault(m.save_path);
        }
        vault_overwrite_file(vault, "game", json_stringify(game));
        vault_save_vault(vault);
        vault_close_vault(vault);
    } catch (e) {
        if (vault != undefined) {
            try { vault_close_vault(vault); } catch (e2) {}
        }
        show_debug_message("meadow: could not save to " + m.save_path + " (" + string(e) + ")");
        meadow_notice(m, "meadow/texts/save_failed");
        return;
    }
    tango_play("event:/Sfx/Chime");
    meadow_notice(m, "meadow/texts/saved");
}

// Loads the save when there is one: the clock, the language, and the room and place of the
// player, who enters that room in the first frame.
function meadow_load_game(m) {
    var vault;
    try {
        vault = vault_open_vault(m.save_path);
    } catch (e) {
        show_debug_message("meadow: no save loaded (" + string(e) + ")");
        return;
    }
    var text = vault_load_file(vault, "game");
    vault_close_vault(vault);
    if (text == undefined) {
        show_debug_message("meadow: the save holds no game");
        return;
    }
    var game = meadow_read_save(text);
    if (is_string(game)) {
        // A broken save starts a new game; the file stays until the next save replaces it.
        show_debug_message("meadow: the save in " + m.save_path + " was not loaded: " + game);
        return;
    }
    m.time = game.time;
    if (game.language != local_language()) local_set_language(game.language);
    m.loaded_position = [game.x, game.y, game.facing];
    if (game.room == "rm_meadow") room_goto(rm_meadow);
    m.loaded = true;
    meadow_notice(m, "meadow/texts/loaded");
    show_debug_message("meadow: loaded the save of " + game.room + " at " + string(game.x) + "," + string(game.y));
}

// The game saved as `text`, or why it is not one: a text naming the first field that is missing
// or wrong.
function meadow_read_save(text) {
    var game;
    try {
        game = json_parse(text);
    } catch (e) {
        return "not JSON (" + string(e) + ")";
    }
    if (!is_struct(game)) return "not a JSON object";
    var fields = [
        ["room", function(v) { return v == "rm_menu" || v == "rm_meadow"; }],
        ["x", function(v) { return is_numeric(v) && v >= 0 && v <= 4096; }],
        ["y", function(v) { return is_numeric(v) && v >= 0 && v <= 4096; }],
        ["facing", function(v) { return v == "up" || v == "down" || v == "left" || v == "right"; }],
        ["time", function(v) { return is_numeric(v) && v >= 0 && v < 1e9; }],
        ["language", function(v) { return v == "eng" || v == "deu"; }],
    ];
    for (var i = 0; i < array_length(fields); i++) {
        var name = fields[i][0];
        if (!struct_exists(game, name)) return "no field \"" + name + "\"";
        var value = struct_get(game, name);
        if (!fields[i][1](value)) return "field \"" + name + "\" holds " + json_stringify(value);
    }
    return game;
}

function meadow_notice(m, key) {
    m.notice = key;
    m.notice_until = m.ticks + 120;
}
