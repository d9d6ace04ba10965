// The frame benchmark. `velmora --fps 10000 test sprites` draws 10,000 sprites of 16 × 16 a frame;
// `test tiles` draws 2,000 sprites of 64 × 64 over a tile layer that covers the window. Each
// sprite's place, angle, alpha and frame change per sprite and per frame, by the same formulas as
// the LOVE twin in bench/frame/love. The sprites go into Staging, which is then copied into the
// window, as a game composes its frame. After the first frame, 600 frames are timed; the time is
// printed and the game ends.

global.bench = {
    frame: 0,
    start: 0,
    frames: 600,
    count: 10000,
    sprite: spr_bench16,
};

// The test arguments: the scene, then optionally the number of timed frames.
function bench_arguments() {
    var input = cli_test_input();
    if (input == undefined) return [];
    return input.tests_to_run;
}

function bench_draw() {
    var b = global.bench;
    var f = b.frame;
    var sprite = b.sprite;
    var n = b.count;
    for (var i = 0; i < n; i++) {
        var x = (i * 37 + f * 3) mod 1280;
        var y = 16 + (i * 53 + f * 2) mod 720;
        var angle = (i * 7 + f * 5) mod 360;
        var alpha = 0.25 + ((i * 13 + f) mod 64) / 84;
        draw_sprite_ext(sprite, (i + f div 8) mod 4, x, y, 1, 1, angle, c_white, alpha);
    }
    surface_blit(SurfaceId.Staging);
}

function bench_frame() {
    var b = global.bench;
    b.frame += 1;
    if (b.frame == 1) b.start = get_timer();
    if (b.frame == b.frames + 1) {
        show_debug_message("frame_bench: " + string(b.frames) + " frames in " + string((get_timer() - b.start) / 1000000) + " s");
        game_end();
    }
}

var arguments = bench_arguments();
if (array_length(arguments) > 1) global.bench.frames = real(arguments[1]);
if (array_length(arguments) > 0 && arguments[0] == "tiles") {
    global.bench.count = 2000;
    global.bench.sprite = spr_bench64;
    room_goto(rm_tiles);
}
camera_set_view_size(1280, 720);
draw_to_screen(bench_draw);
frame_finish(bench_frame);
