// `test example_tour`: a scripted walk through the game that holds everything still at a few
// sights, each announced by a line "meadow tour: <sight>, frames <first> to <last>", for pictures
// taken from outside: the first room after start-up, after a walk to the right, the second room,
// and the conversation box open. Every world frame in a sight's range shows the same picture, and
// the same frames give the same pictures; nothing drawn depends on the wall clock.

function meadow_picture_tour_frame(m) {
    if (m.frame == 1) {
        meadow_tour_begin(m, "tour", [
            function(m) { return m.tour_step_frames >= 30; },
            meadow_tour_hold("first room"),
            meadow_tour_walk([[132, 158]]),
            meadow_tour_hold("walked right"),
            meadow_tour_walk([[152, 158], [152, 104]]),
            function(m) { return room() == rm_meadow; },
            meadow_tour_hold("second room"),
            meadow_tour_walk([[120, 126], [120, 45], [198, 45]]),
            function(m) { return meadow_tour_press(m, "talk"); },
            function(m) { return m.talk != undefined; },
            meadow_tour_hold("conversation"),
        ]);
    }
    meadow_tour_frame(m);
}

// A step that announces a sight and holds the game still for the tour's hold frames.
function meadow_tour_hold(sight) {
    return {
        sight: sight,
        started: false,
        run: function(m) {
            if (!self.started) {
                self.started = true;
                m.hold_until = m.frame + m.hold_frames;
                // This frame's draws are done: the next one is the first to show the held state.
                show_debug_message("meadow tour: " + self.sight + ", frames " + string(m.frame + 1) + " to "
                    + string(m.frame + m.hold_frames));
                return false;
            }
            return !meadow_holding(m);
        },
    };
}
