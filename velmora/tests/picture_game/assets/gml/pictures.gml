// The picture tests' scenes, one per test name (`velmora test sprites`), each drawn the same way
// every frame into Staging, which is then copied into the window; text and a few sprites go onto
// the window afterwards, as a game draws its interface. The window is 160 × 120 pixels.
//
//   sprites         rotated, scaled, flipped and tinted sprites; alpha-blended discs over stripes
//   blend           one cell per blend mode: the same tinted disc over the same two-tone ground
//   tiles_text      a room's tile layer, text in Staging and on the window, aligned three ways
//   surface_shader  a surface drawn into, then drawn with draw_surface_ext; shd_day_night with
//                   its uniforms over a checker
//
// A second test name changes the window's mode before the first frame, as a game's start-up may:
// `fullscreen` (over the display), `windowed` (a window of 320 × 240 pixels).

global.scene = "sprites";

function pictures_scene() {
    var input = cli_test_input();
    if (input == undefined) return "sprites";
    var tests = input.tests_to_run;
    if (array_length(tests) > 0) return tests[0];
    return "sprites";
}

function pictures_set_mode() {
    var input = cli_test_input();
    if (input == undefined || array_length(input.tests_to_run) < 2) return;
    var mode = input.tests_to_run[1];
    if (mode == "fullscreen") window_set_fullscreen(false);
    else if (mode == "windowed") window_set_windowed(320, 240);
}

// The two-tone ground of the blend cells and the stripes under the discs: a white and a dark
// band, the dark one half transparent so that the destination alpha varies too.
function pictures_ground(x, y, w, h) {
    draw_sprite_stretched_ext(spr_checker, 0, x, y, w, h / 2, c_white, 1);
    gpu_set_blendmode_ext_sepalpha(bm_src_alpha, bm_inv_src_alpha, bm_one, bm_zero);
    draw_sprite_stretched_ext(spr_checker, 1, x, y + h / 2, w, h / 2, c_white, 0.5);
    gpu_set_blendmode_ext(bm_src_alpha, bm_inv_src_alpha);
}

function pictures_sprites() {
    var angles = [0, 45, 90, 135, 200, 270];
    for (var i = 0; i < 6; i++) {
        draw_sprite_ext(spr_arrow, 0, 14 + i * 26, 18, 1.5, 1.5, angles[i], c_white, 1);
    }
    // Mirrored, stretched and tinted.
    draw_sprite_ext(spr_arrow, 0, 20, 46, -2, 1, 0, c_white, 1);
    draw_sprite_ext(spr_arrow, 0, 60, 46, 1, -2, 30, make_color_rgb(120, 255, 160), 1);
    draw_sprite_ext(spr_arrow, 0, 100, 46, 3, 0.75, 0, c_orange, 1);
    draw_sprite_ext(spr_arrow, 0, 140, 46, 1, 1, -60, c_white, 0.5);
    // Discs of falling alpha over stripes, then overlapping each other.
    pictures_ground(0, 70, 160, 20);
    var alphas = [1, 0.75, 0.5, 0.25, 0.1];
    for (var i = 0; i < 5; i++) {
        draw_sprite_ext(spr_disc, 0, 16 + i * 32, 80, 1.5, 1.5, 0, make_color_rgb(255, 60, 40), alphas[i]);
    }
    draw_sprite_ext(spr_disc, 0, 60, 104, 2, 2, 0, c_red, 0.6);
    draw_sprite_ext(spr_disc, 0, 76, 104, 2, 2, 0, c_green, 0.6);
    draw_sprite_ext(spr_disc, 0, 92, 104, 2, 2, 0, c_blue, 0.6);
}

function pictures_blend() {
    // Source and destination factors; the last two cells: separate alpha factors, no blending.
    var modes = [
        [bm_src_alpha, bm_inv_src_alpha], [bm_src_alpha, bm_one], [bm_one, bm_one],
        [bm_dest_color, bm_zero], [bm_one, bm_inv_src_color], [bm_zero, bm_inv_src_color],
        [bm_inv_dest_color, bm_zero], [bm_dest_alpha, bm_inv_dest_alpha], [bm_inv_dest_alpha, bm_src_color],
        [bm_src_color, bm_inv_src_alpha],
    ];
    for (var i = 0; i < 12; i++) {
        var x = (i mod 4) * 40;
        var y = (i div 4) * 40;
        pictures_ground(x + 2, y + 2, 36, 36);
        if (i < 10) gpu_set_blendmode_ext(modes[i][0], modes[i][1]);
        else if (i == 10) gpu_set_blendmode_ext_sepalpha(bm_one, bm_inv_src_alpha, bm_zero, bm_one);
        else gpu_disable_blending();
        draw_sprite_ext(spr_disc, 0, x + 20, y + 20, 2, 2, 0, make_color_rgb(255, 170, 40), 0.7);
        gpu_set_blendmode_ext(bm_src_alpha, bm_inv_src_alpha);
    }
}

// Text is drawn as the game draws it: glyph coverage through the default shader's text pass,
// which gives premultiplied colour and a drop shadow.
function pictures_text_begin() {
    gpu_set_extra(11);
    gpu_set_blendmode_ext(bm_one, bm_inv_src_alpha);
}

function pictures_text_end() {
    gpu_set_extra(0);
    gpu_set_blendmode_ext(bm_src_alpha, bm_inv_src_alpha);
}

function pictures_text() {
    pictures_text_begin();
    draw_text_with_color(4, 52, "Velmora 1.0", 1, 1, c_white, 1);
    draw_text_with_color(4, 68, "half", 1, 1, c_yellow, 0.5);
    pictures_text_end();
}

function pictures_text_on_window() {
    pictures_text_begin();
    draw_set_halign(HorizontalOffset.Right);
    draw_text_with_color(156, 52, "right", 1, 1, make_color_rgb(255, 120, 200), 1);
    draw_set_halign(HorizontalOffset.Middle);
    draw_set_valign(VerticalOffset.Bottom);
    draw_text_with_color(120, 100, "middle", 1, 1, c_green, 1);
    draw_set_halign(HorizontalOffset.Left);
    draw_set_valign(VerticalOffset.Top);
    pictures_text_end();
}

function pictures_surface_shader() {
    // Into the 128 × 128 surface: a clear, then arrows; back in Staging, the surface shown whole
    // at half size and again tinted and half transparent at a quarter.
    surface_set_target(SurfaceId.PlayerAnimationRuntime);
    draw_clear_color(make_color_rgb(40, 90, 60), 1);
    for (var i = 0; i < 4; i++) {
        draw_sprite_ext(spr_arrow, 0, 32 + (i mod 2) * 64, 32 + (i div 2) * 64, 3, 3, i * 90, c_white, 1);
    }
    surface_set_target(SurfaceId.Staging);
    draw_surface_ext(SurfaceId.PlayerAnimationRuntime, 4, 4, 0.5, 0.5, c_white, 1);
    draw_surface_ext(SurfaceId.PlayerAnimationRuntime, 72, 4, 0.25, 0.25, c_yellow, 0.5);

    draw_sprite_stretched_ext(spr_checker, 0, 4, 76, 72, 40, c_white, 1);
    draw_sprite_stretched_ext(spr_checker, 1, 84, 76, 72, 40, c_white, 1);
    shader_set("shd_day_night");
    shader_set_uniform("u_VividColor", [0.2, 0.4, 1.0, 0.5]);
    shader_set_uniform("u_Levels", [0.1, 1.5, 0.9]);
    draw_sprite_stretched_ext(spr_checker, 0, 4, 96, 72, 20, c_white, 1);
    draw_sprite_stretched_ext(spr_checker, 1, 84, 96, 72, 20, make_color_rgb(255, 200, 160), 1);
    shader_set("shd_velmora_default");
}

function pictures_draw() {
    var scene = global.scene;
    if (scene == "sprites") pictures_sprites();
    else if (scene == "blend") pictures_blend();
    else if (scene == "tiles_text") pictures_text();
    else if (scene == "surface_shader") pictures_surface_shader();
    surface_blit(SurfaceId.Staging);
    surface_set_target();
    if (scene == "tiles_text") pictures_text_on_window();
}

global.scene = pictures_scene();
if (global.scene == "tiles_text") room_goto(rm_tiles);
draw_set_font(fnt_sans);
camera_set_view_size(160, 120);
draw_to_screen(pictures_draw);
pictures_set_mode();
