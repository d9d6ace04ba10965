// Constructors: fields set in the body, static methods shared through the super object, method
// calls with `self`, and instance functions bound to the new object.
function Vec2(_x, _y) constructor {
    x = _x;
    y = _y;
    static add = function(other_vec) {
        return new Vec2(x + other_vec.x, y + other_vec.y);
    };
    static length_sq = function() {
        return x * x + y * y;
    };
    describe = function() {
        return "(" + string(x) + ", " + string(y) + ")";
    };
}
var a = new Vec2(1, 2);
var b = new Vec2(3, 4);
var c = a.add(b);
print(c.x, c.y, c.length_sq(), c.describe());
var d = Vec2(5, 6);
print(d.describe(), d.length_sq());
var f = a.describe;
print(f());
a.x = 10;
print(a.describe(), a.length_sq());
print(struct_exists(a, "add"), struct_exists(a, "describe"), struct_names_count(a));
