// Meadow, a small example game for the Velmora runtime.
//
// This script runs once at start-up. It binds the font, sets the camera and hands the host two
// callables: `meadow_draw`, which draws the scene's texts after the draw events, and
// `meadow_frame`, which ends every frame: it moves the player with the arrow keys and counts
// clicks. A run started with `test example_smoke` also runs the smoke checks (smoke.gml)
// and ends the game by itself.

global.meadow = {
    frame: 0,
    player_x: 160,
    player_y: 96,
    clicks: 0,
    speed: fiddle_get("meadow/walk_speed"),
    greeting: fiddle_get("meadow/greeting"),
    smoke: meadow_smoke_requested(),
    smoke_frames: fiddle_get("meadow/smoke_frames"),
};

// Whether the run's test arguments name the smoke checks.
function meadow_smoke_requested() {
    try {
        var input = cli_test_input();
        if (input == undefined) return false;
        var tests = input.tests_to_run;
        for (var i = 0; i < array_length(tests); i++) {
            if (tests[i] == "example_smoke") return true;
        }
    } catch (e) {
        show_debug_message("meadow: no test arguments (" + string(e) + ")");
    }
    return false;
}

function meadow_frame() {
    var m = global.meadow;
    m.frame += 1;

    // Keyboard and mouse.
    if (keyboard_check(vk_left)) m.player_x -= m.speed;
    if (keyboard_check(vk_right)) m.player_x += m.speed;
    if (keyboard_check(vk_up)) m.player_y -= m.speed;
    if (keyboard_check(vk_down)) m.player_y += m.speed;
    if (mouse_check_button_pressed(mb_left)) m.clicks += 1;

    if (m.smoke) meadow_smoke_frame(m);
}

function meadow_draw() {
    var m = global.meadow;
    draw_sprite_ext(spr_flower, (m.frame div 30) mod 2, 40, 60, 2, 2, 0, c_white, 1);
    draw_sprite_ext(spr_player, (m.frame div 8) mod 4, m.player_x, m.player_y, 1, 1, 0, c_white, 1);
    draw_text_with_color(8, 8, m.greeting, 1, 1, c_white, 1);
    draw_text_with_color(8, 24, "frame " + string(m.frame) + ", clicks " + string(m.clicks), 1, 1, c_yellow, 1);
}

draw_set_font(fnt_sans);
camera_set_view_size(320, 180);
draw_to_screen(meadow_draw);
frame_finish(meadow_frame);
