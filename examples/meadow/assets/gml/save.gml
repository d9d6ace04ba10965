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
    // The save goes into the vault already on disk, or a new one for the first save.
    var vault;
    try {
        vault = vault_open_vault(m.save_path);
    } catch (e) {
        vault = vault_create_empty_vault(m.save_path);
    }
    vault_overwrite_file(vault, "game", json_stringify(game));
    vault_save_vault(vault);
    vault_close_vault(vault);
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
    var game = json_parse(text);
    m.time = game.time;
    if (game.language != local_language()) local_set_language(game.language);
    m.loaded_position = [game.x, game.y, game.facing];
    if (game.room == "rm_meadow") room_goto(rm_meadow);
    m.loaded = true;
    meadow_notice(m, "meadow/texts/loaded");
    show_debug_message("meadow: loaded the save of " + game.room + " at " + string(game.x) + "," + string(game.y));
}

function meadow_notice(m, key) {
    m.notice = key;
    m.notice_until = m.ticks + 120;
}
