// Meadow, a small example game for the Velmora runtime.
//
// The player walks out of the cottage yard through its gate into the meadow, where Wren tends the
// garden on her daily schedule and stops for a word when spoken to. Arrow keys (or a gamepad's
// stick and pad) walk, Space or Enter (the pad's south button) talks, S (Start) saves into a vault
// that the next start loads, L (Back) switches the language.
//
// This script runs once at start-up: it sets up the game's state, its objects and the two
// callables the host calls every frame: `meadow_draw`, which puts the composed world into the
// window and draws the interface over it, and `meadow_frame`, which ends every frame. A run
// started with `test example_smoke` also plays the smoke checks (smoke.gml), which drive the game
// with scripted input and end it by themselves; `test example_tour` walks through the game and
// holds it still at a few sights (tour.gml).

global.meadow = {
    frame: 0,
    // Frames in which the game's time ran: the scripted tour can hold everything still.
    ticks: 0,
    hold_until: 0,
    hold_frames: fiddle_get("meadow/tour_hold_frames"),
    speed: fiddle_get("meadow/walk_speed"),
    greeting: fiddle_get("meadow/greeting"),
    smoke: meadow_test_requested("example_smoke"),
    resume_check: meadow_test_requested("example_resume"),
    picture_tour: meadow_test_requested("example_tour"),
    smoke_frames: fiddle_get("meadow/smoke_frames"),
    save_path: game_save_id + "/meadow/game.sav",
    // Game time in seconds since the calendar's start; the clock runs while nobody talks.
    time: 0,
    clock_step: fiddle_get("meadow/clock_step"),
    day_end: fiddle_get("meadow/day_end_hour") * 3600,
    doors: meadow_read_doors(),
    // Where the player enters the next room: a point name of that room, or undefined for the
    // room's start position.
    arrival: undefined,
    player: {x: 0, y: 0, facing: "down", moving: false},
    player_strips: {up: spr_player_up, down: spr_player_down, side: spr_player_side},
    wren_strips: {up: spr_wren_up, down: spr_wren_down, side: spr_wren_side},
    // Wren's place in the meadow, kept while the player is elsewhere.
    wren: {x: 0, y: 0, facing: "down", path: [], path_at: 0, walking: false, target: undefined},
    // The conversation being shown, or undefined.
    talk: undefined,
    // A short notice: its text key and the tick it goes away at.
    notice: undefined,
    notice_until: 0,
    // The current room's blocked 8-pixel cells, `cells_w` wide.
    blocked: [],
    cells_w: 0,
    cells_h: 0,
    // Scripted input of the test runs: actions held down, and actions pressed this frame.
    script_held: {},
    script_pressed: {},
    talk_sound: undefined,
    loaded: false,
    loaded_position: undefined,
    view_x: 0,
    view_y: 0,
    view_w: 320,
    view_h: 180,
    ended: false,
};

// Whether the run's test arguments name `test_name`.
function meadow_test_requested(test_name) {
    try {
        var input = cli_test_input();
        if (input == undefined) return false;
        var tests = input.tests_to_run;
        for (var i = 0; i < array_length(tests); i++) {
            if (tests[i] == test_name) return true;
        }
    } catch (e) {
        show_debug_message("meadow: no test arguments (" + string(e) + ")");
    }
    return false;
}

// Ends every frame after the draws: advances the clock and Wren's day, and lets the test runs
// script the next frame's input.
function meadow_frame() {
    var m = global.meadow;
    m.frame += 1;
    m.script_pressed = {};
    if (meadow_holding(m)) {
        if (global.wren != undefined) meadow_wren_pose(m);
    } else {
        m.ticks += 1;
        meadow_clock_tick(m);
        meadow_wren_tick(m);
    }
    if (m.smoke) meadow_smoke_frame(m);
    if (m.resume_check) meadow_resume_frame(m);
    if (m.picture_tour) meadow_picture_tour_frame(m);
}

// Whether the scripted tour holds the game still: no clock, no walking, no blinking.
function meadow_holding(m) {
    return m.frame < m.hold_until;
}

function meadow_start() {
    var m = global.meadow;
    global.player = undefined;
    global.wren = undefined;
    draw_set_font(fnt_sans);
    camera_set_view_size(320, 180);
    // Nobody decides Wren's schedule by chance, but the game seeds the generator all the same so
    // that every run plays alike.
    random_set_seed(7);
    t2_begin_game("Bryn");
    m.time = 6 * 3600;
    meadow_load_game(m);
    if (!m.loaded) meadow_notice(m, m.greeting);
    meadow_wren_begin_day(m, m.loaded);
    meadow_define_objects();
    draw_to_screen(meadow_draw);
    frame_finish(meadow_frame);
}

meadow_start();
