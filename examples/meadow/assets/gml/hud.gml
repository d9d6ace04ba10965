// The frame's picture. The draw lists have composed the room, its tiles and its cast into the
// `Staging` surface; `meadow_draw` copies that into the window and draws the interface over it,
// in view units with the view's top-left corner at (0, 0).

#macro MEADOW_INK $24283C
#macro MEADOW_PAPER $D6EEF8
#macro MEADOW_EDGE $20344A
// The default shader's pass for glyphs: it reads a glyph's coverage and gives it a drop shadow.
#macro MEADOW_TEXT_PASS 11

function meadow_draw() {
    var m = global.meadow;
    surface_blit(SurfaceId.Staging);
    surface_set_target();
    draw_camera_set_view_pos(0, 0);
    var w = m.view_w;
    var h = m.view_h;

    meadow_text(6, 3, local_get(meadow_place_key(room())) + "  " + meadow_clock_text(m.time), c_white);
    draw_set_halign(HorizontalOffset.Right);
    meadow_text(w - 6, 3, local_language() == "deu" ? "DE" : "EN", c_white);
    draw_set_halign(HorizontalOffset.Left);

    if (m.talk != undefined) {
        meadow_draw_talk(m, w, h);
    } else {
        if (m.notice != undefined && m.ticks < m.notice_until) {
            // The notice keeps to the half of the view the player is not in.
            var text = local_get(m.notice);
            var tw = string_width(text);
            var ny = m.player.y - m.view_y > h / 2 ? 20 : h - 42;
            meadow_panel((w - tw) div 2 - 6, ny, tw + 12, 17);
            meadow_text((w - tw) div 2, ny + 2, text, MEADOW_INK);
        }
        draw_set_halign(HorizontalOffset.Middle);
        meadow_text(w div 2, h - 16, local_get("meadow/texts/hint"), c_white);
        draw_set_halign(HorizontalOffset.Left);
    }
}

// The text box: the speaker's name over the box's top edge, the line wrapped to the box, and a
// blinking arrow while more follows.
function meadow_draw_talk(m, w, h) {
    var t = m.talk;
    var box_x = 6;
    var box_y = h - 56;
    var box_w = w - 12;
    var box_h = 50;
    meadow_panel(box_x, box_y, box_w, box_h);
    var text = string_apply_newlines(local_get(t.key), box_w - 16);
    meadow_text(box_x + 8, box_y + 8, text, MEADOW_INK);
    if (t.speaker != "") {
        var nw = string_width(t.speaker);
        meadow_panel(box_x + 6, box_y - 9, nw + 10, 15);
        meadow_text(box_x + 11, box_y - 8, t.speaker, MEADOW_EDGE);
    }
    if ((m.ticks div 20) mod 2 == 0) {
        draw_sprite_ext(spr_arrow, 0, box_x + box_w - 12, box_y + box_h - 8, 1, 1, 0, MEADOW_EDGE, 1);
    }
}

// A paper-coloured box with a dark edge.
function meadow_panel(x, y, w, h) {
    draw_sprite_stretched_ext(kle_white_pixel, 0, x, y, w, h, MEADOW_EDGE, 1);
    draw_sprite_stretched_ext(kle_white_pixel, 0, x + 1, y + 1, w - 2, h - 2, MEADOW_PAPER, 1);
}

// Text in the text pass, lines 13 units apart.
function meadow_text(x, y, text, colour) {
    gpu_set_extra(MEADOW_TEXT_PASS);
    draw_text_with_color(x, y, text, 1, 1, colour, 1, 13);
    gpu_set_extra(0);
}

function meadow_place_key(id) {
    return id == rm_meadow ? "meadow/texts/place_meadow" : "meadow/texts/place_menu";
}

// "Day 1, 7:05" in the current language.
function meadow_clock_text(time) {
    var day = time div 86400 + 1;
    var minutes = (time mod 86400) div 60;
    var mm = minutes mod 60;
    return local_get("meadow/texts/day") + " " + string(day) + ", " + string(minutes div 60) + ":"
        + (mm < 10 ? "0" : "") + string(mm);
}
