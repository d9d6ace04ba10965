// Method calls on constructed structs.
function Vec(_x, _y) constructor {
    x = _x;
    y = _y;
    static add_in_place = function(o) {
        x += o.x;
        y += o.y;
    };
    static dot = function(o) {
        return x * o.x + y * o.y;
    };
}
var p = new Vec(0, 0);
var d = new Vec(1, 2);
var acc = 0;
for (var i = 0; i < 3000000; i++) {
    p.add_in_place(d);
    acc += d.dot(d);
}
show_debug_message(string(p.x) + " " + string(p.y) + " " + string(acc));
