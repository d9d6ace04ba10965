// Wren and the game clock. The dialogue runtime keeps Wren's schedule: it says where she should
// be and when she leaves; the game walks her there over a path found on the room's grid and tells
// the runtime when she has arrived.

// The clock runs while nobody talks; at the day's end the next morning begins.
function meadow_clock_tick(m) {
    if (m.talk != undefined) return;
    m.time += m.clock_step;
    if (m.time mod 86400 >= m.day_end) {
        m.time = (m.time div 86400 + 1) * 86400 + 6 * 3600;
        meadow_wren_begin_day(m, false);
    }
    t2_update(m.time, meadow_location(room()));
}

function meadow_location(id) {
    return id == rm_meadow ? "meadow" : "menu";
}

// Starts Wren's schedule for the day and puts her where it begins, or, for a loaded game, where
// it has her at the loaded time.
function meadow_wren_begin_day(m, resumed) {
    var schedule = t2_request_schedule("wren");
    var state;
    if (resumed) {
        state = t2_schedule_reload("wren", schedule, m.time mod 86400, true);
    } else {
        state = t2_schedule_start("wren", schedule, m.time, false);
    }
    var at = meadow_point_feet(state.content.point);
    m.wren.x = at[0];
    m.wren.y = at[1];
    m.wren.facing = "down";
    m.wren.walking = false;
    m.wren.path = [];
    if (global.wren != undefined) meadow_wren_pose(m);
}

// The feet position of a walker standing on a point given as its text, "meadow/pond".
function meadow_point_feet(point) {
    var name = string_copy(point, string_pos("/", point) + 1, string_length(point));
    var p = trellis_point_find_by_name(rm_meadow, name);
    return [p.x + 8, p.y + 13];
}

// Every frame: Wren sets off when her schedule says so, and walks on unless she is talking.
function meadow_wren_tick(m) {
    var w = m.wren;
    if (m.talk == undefined) {
        var next = t2_schedule_execute("wren", m.time);
        if (next != undefined) {
            var at = meadow_point_feet(next.content.point);
            w.target = at;
            w.walking = true;
            meadow_wren_find_path(m);
        }
        if (w.walking) meadow_wren_walk(m, w);
    }
    if (global.wren != undefined) meadow_wren_pose(m);
}

// The way to Wren's target on the meadow's grid; away from the meadow she needs none.
function meadow_wren_find_path(m) {
    var w = m.wren;
    w.path = [];
    w.path_at = 0;
    if (room() != rm_meadow) return;
    var found = hyperpath_calculate_local_path(w.x, w.y, w.target[0], w.target[1]);
    if (!is_array(found)) return;
    // The path's points follow its length; it stops one cell short of the target.
    for (var i = 1; i + 1 < array_length(found); i += 2) array_push(w.path, [found[i], found[i + 1]]);
    array_push(w.path, w.target);
}

function meadow_wren_walk(m, w) {
    // Out of sight she arrives at once.
    if (room() != rm_meadow) {
        w.x = w.target[0];
        w.y = w.target[1];
        meadow_wren_arrive(m, w);
        return;
    }
    if (w.path_at >= array_length(w.path)) {
        meadow_wren_arrive(m, w);
        return;
    }
    var goal = w.path[w.path_at];
    var dx = goal[0] - w.x;
    var dy = goal[1] - w.y;
    var dist = sqrt(dx * dx + dy * dy);
    var step = 0.75;
    var nx = goal[0];
    var ny = goal[1];
    if (dist <= step) {
        w.path_at += 1;
    } else {
        nx = w.x + dx / dist * step;
        ny = w.y + dy / dist * step;
    }
    // She waits while the player stands in her way.
    if (meadow_feet_overlap(nx, ny, m.player.x, m.player.y)) {
        if (dist <= step) w.path_at -= 1;
        return;
    }
    if (abs(dx) >= abs(dy)) w.facing = dx < 0 ? "left" : "right"; else w.facing = dy < 0 ? "up" : "down";
    w.x = nx;
    w.y = ny;
}

function meadow_wren_arrive(m, w) {
    w.walking = false;
    w.facing = "down";
    t2_schedule_arrived_at_destination("wren", m.time);
}

function meadow_wren_pose(m) {
    var inst = global.wren;
    inst.x = m.wren.x;
    inst.y = m.wren.y;
    var moving = m.wren.walking && m.talk == undefined && !meadow_holding(m);
    meadow_pose(inst, m.wren_strips, m.wren.facing, moving);
}

// Whether two walkers' feet at these positions would overlap.
function meadow_feet_overlap(x1, y1, x2, y2) {
    return abs(x1 - x2) < 11 && abs(y1 - y2) < 6;
}

function meadow_bumps_wren(m, x, y) {
    return global.wren != undefined && meadow_feet_overlap(x, y, m.wren.x, m.wren.y);
}

function meadow_near_wren(m) {
    if (global.wren == undefined) return false;
    var dx = m.wren.x - m.player.x;
    var dy = m.wren.y - m.player.y;
    return dx * dx + dy * dy <= 24 * 24;
}
