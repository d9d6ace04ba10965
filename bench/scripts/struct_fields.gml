// Struct field reads and writes in a loop.
var p = {x: 0, y: 0, vx: 1, vy: 2, bounces: 0};
for (var i = 0; i < 5000000; i++) {
    p.x += p.vx;
    p.y += p.vy;
    if (p.y > 1000) {
        p.vy = -p.vy;
        p.bounces += 1;
    } else if (p.y < 0) {
        p.vy = -p.vy;
    }
}
show_debug_message(string(p.x) + " " + string(p.y) + " " + string(p.bounces));
