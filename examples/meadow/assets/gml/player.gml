// The player: input, walking, the doors, talking, saving and the language key.

// Whether an action is held down: "left", "right", "up" or "down", from the arrow keys, any
// gamepad's pad or left stick, or the smoke checks' scripted input.
function meadow_held(action) {
    var m = global.meadow;
    if (struct_exists(m.script_held, action)) return true;
    var key = action == "left" ? vk_left : action == "right" ? vk_right : action == "up" ? vk_up : vk_down;
    if (keyboard_check(key)) return true;
    var pads = gamepads_connected();
    for (var i = 0; i < array_length(pads); i++) {
        var pad = pads[i];
        switch (action) {
        case "left":
            if (gamepad_button_check(pad, gp_padl) || gamepad_axis_value(pad, gp_axislh) < -0.5) return true;
            break;
        case "right":
            if (gamepad_button_check(pad, gp_padr) || gamepad_axis_value(pad, gp_axislh) > 0.5) return true;
            break;
        case "up":
            if (gamepad_button_check(pad, gp_padu) || gamepad_axis_value(pad, gp_axislv) < -0.5) return true;
            break;
        case "down":
            if (gamepad_button_check(pad, gp_padd) || gamepad_axis_value(pad, gp_axislv) > 0.5) return true;
            break;
        }
    }
    return false;
}

// Whether an action was pressed in this step: "talk" (Space, Enter, the pad's south button),
// "save" (S, Start) or "language" (L, Back).
function meadow_pressed(action) {
    var m = global.meadow;
    if (struct_exists(m.script_pressed, action)) return true;
    var pad_button;
    switch (action) {
    case "talk":
        if (keyboard_check_pressed(vk_space) || keyboard_check_pressed(vk_enter)) return true;
        pad_button = gp_face1;
        break;
    case "save":
        if (keyboard_check_pressed(ord("S"))) return true;
        pad_button = gp_start;
        break;
    case "language":
        if (keyboard_check_pressed(ord("L"))) return true;
        pad_button = gp_select;
        break;
    }
    var pads = gamepads_connected();
    for (var i = 0; i < array_length(pads); i++) {
        if (gamepad_button_check_pressed(pads[i], pad_button)) return true;
    }
    return false;
}

function meadow_player_step(inst) {
    var m = global.meadow;
    var p = m.player;
    if (meadow_holding(m)) {
        p.moving = false;
        meadow_player_pose(inst, p);
        return;
    }
    if (meadow_pressed("language")) meadow_switch_language(m);
    if (meadow_pressed("save")) meadow_save_game(m);

    if (m.talk != undefined) {
        p.moving = false;
        if (meadow_pressed("talk")) meadow_talk_next(m);
    } else {
        meadow_player_walk(m, p);
        if (meadow_pressed("talk") && meadow_near_wren(m)) meadow_talk_start(m);
        var door = meadow_door_at(p.x, p.y);
        if (door != undefined) meadow_go_through(m, door);
    }
    inst.x = p.x;
    inst.y = p.y;
    meadow_player_pose(inst, p);
    meadow_camera_follow(m);
}

// One step of walking: each axis moves on its own, so the player slides along walls. Walking
// straight into a corner within a few units of a gap slides the player round it into the gap, so
// that a gate need not be met to the pixel.
function meadow_player_walk(m, p) {
    var dx = (meadow_held("right") ? 1 : 0) - (meadow_held("left") ? 1 : 0);
    var dy = (meadow_held("down") ? 1 : 0) - (meadow_held("up") ? 1 : 0);
    p.moving = dx != 0 || dy != 0;
    if (!p.moving) return;
    if (dy < 0) p.facing = "up";
    if (dy > 0) p.facing = "down";
    if (dx < 0) p.facing = "left";
    if (dx > 0) p.facing = "right";
    var step = m.speed;
    var moved = false;
    if (dx != 0 && meadow_player_can_stand(m, p.x + dx * step, p.y)) {
        p.x += dx * step;
        moved = true;
    }
    if (dy != 0 && meadow_player_can_stand(m, p.x, p.y + dy * step)) {
        p.y += dy * step;
        moved = true;
    }
    if (moved || (dx != 0 && dy != 0)) return;
    var slide = meadow_corner_slide(m, p, dx, dy, step);
    p.x += slide * abs(dy);
    p.y += slide * abs(dx);
}

// How far to slide across the walk (dx, dy) round a corner: a step towards the nearer side on
// which the way ahead is open within MEADOW_CORNER_SLIDE units, with the way there free; or 0.
#macro MEADOW_CORNER_SLIDE 8
function meadow_corner_slide(m, p, dx, dy, step) {
    for (var k = 1; k <= MEADOW_CORNER_SLIDE; k++) {
        for (var side = -1; side <= 1; side += 2) {
            var across = side * k;
            var ax = p.x + across * abs(dy);
            var ay = p.y + across * abs(dx);
            if (!meadow_player_can_stand(m, ax + dx * step, ay + dy * step)) continue;
            var nudge = side * min(step, k);
            if (meadow_player_can_stand(m, p.x + nudge * abs(dy), p.y + nudge * abs(dx))) return nudge;
        }
    }
    return 0;
}

function meadow_player_can_stand(m, x, y) {
    return !meadow_feet_blocked(m, x, y) && !meadow_bumps_wren(m, x, y);
}

// The sprite of a walker: one strip per facing (left is the right-facing strip mirrored),
// animated while walking and on its standing frame otherwise.
function meadow_pose(inst, strips, facing, moving) {
    var sprite = facing == "up" ? strips.up : facing == "down" ? strips.down : strips.side;
    if (inst.sprite_index != sprite) inst.sprite_index = sprite;
    inst.image_xscale = facing == "left" ? -1 : 1;
    if (moving) {
        inst.image_speed = 1;
    } else {
        inst.image_speed = 0;
        inst.image_index = 0;
    }
}

function meadow_player_pose(inst, p) {
    meadow_pose(inst, global.meadow.player_strips, p.facing, p.moving);
}

// Draws the player and Wren, the lower one in front, and the speech bubble over Wren when the
// player stands near enough to talk.
function meadow_draw_cast(player) {
    var m = global.meadow;
    var cast = [player];
    var wren = global.wren;
    if (wren != undefined) {
        if (wren.y < player.y) cast = [wren, player]; else cast = [player, wren];
    }
    for (var i = 0; i < array_length(cast); i++) {
        var c = cast[i];
        draw_sprite_ext(c.sprite_index, c.image_index, c.x, c.y, c.image_xscale, 1, 0, c_white, 1);
    }
    if (wren != undefined && m.talk == undefined && meadow_near_wren(m)) {
        draw_sprite_ext(spr_bubble, 0, wren.x, wren.y - 17, 1, 1, 0, c_white, 1);
    }
}

function meadow_switch_language(m) {
    local_set_language(local_language() == "eng" ? "deu" : "eng");
}
