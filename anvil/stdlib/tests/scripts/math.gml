// The math builtins: exact rounding, NaN handling, angles on screen coordinates and conversions.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}

show_debug_message("constants: {0} {1} {2} {3} {4}", pi, NaN == NaN, infinity > 1.7976931348623157e308, typeof(pi), is_nan(NaN));
show_debug_message("round: {0} {1} {2} {3} {4} {5} {6}", round(0.5), round(1.5), round(2.5), round(-2.5), round(-0.5),
    round(3), typeof(round(3)));
show_debug_message("floor/ceil: {0} {1} {2} {3}", floor(-0.5), ceil(-0.5), floor(2), ceil(2.000001));
show_debug_message("sign: {0} {1} {2} {3} {4}", sign(-0.0), sign(NaN), sign(-3), sign(0.1), sign(-infinity));
show_debug_message("abs sqr sqrt: {0} {1} {2} {3} {4}", abs(-0.0), abs(-7), sqr(-3), sqrt(-1), sqrt(2));
show_debug_message("power: {0} {1} {2} {3}", power(2, 10), power(-8, 1 / 3), power(0, -1), power(-2, 3));
show_debug_message("frac: {0} {1} {2} {3}", frac(1.5), frac(-1.25), frac(infinity), frac(3));
show_debug_message("min/max: {0} {1} {2} {3} {4} {5}", max(1, NaN), max(NaN, 1), max(NaN), max(3, true), min(5, 2, 8, -1),
    max(1, 2));
show_debug_message("min(): {0}", fails(function() { min(); }));
show_debug_message("min(2, \"x\"): {0}", fails(function() { min(2, "x"); }));
show_debug_message("clamp: {0} {1} {2} {3} {4}", clamp(5, 0, 10), clamp(-1, 0, 10), clamp(NaN, 0, 10), clamp(11, 0, 10),
    clamp(5, NaN, 3));
show_debug_message("clamp(5, 10, 0): {0}", fails(function() { clamp(5, 10, 0); }));
show_debug_message("clamp(5, 2.5, 1): {0}", fails(function() { clamp(5, 2.5, 1); }));
show_debug_message("clamp(5, 1e21, 1): {0}", fails(function() { clamp(5, 1e21, 1); }));
show_debug_message("lerp: {0} {1} {2}", lerp(0, 10, 0.25), lerp(0, 10, 1.5), lerp(10, 0, -1));
show_debug_message("angle_difference: {0} {1} {2} {3} {4} {5} {6}", angle_difference(10, 350), angle_difference(350, 10),
    angle_difference(720, 0), angle_difference(540, 0), angle_difference(-540, 0), angle_difference(180, 0),
    angle_difference(0, 180));
show_debug_message("point_direction: {0} {1} {2} {3} {4} {5}", point_direction(0, 0, 1, 0), point_direction(0, 0, 0, -1),
    point_direction(0, 0, -1, 0), point_direction(0, 0, 0, 1), point_direction(0, 0, 1, 1), point_direction(3, 4, 3, 4));
show_debug_message("point_distance: {0} {1}", point_distance(1, 2, 4, 6), point_distance(0, 0, 0, 0));
show_debug_message("point_distance missing: {0}", fails(function() { point_distance(1, 2, 3); }));
show_debug_message("point_direction string: {0}", fails(function() { point_direction(1, "2", [], 4); }));
show_debug_message("lengthdir: {0} {1} {2} {3}", lengthdir_x(10, 90), lengthdir_y(10, 90), lengthdir_x(10, 180),
    lengthdir_y(10, 0));
show_debug_message("atan: {0} {1} {2} {3}", darctan2(1, 1), darctan2(0, -1), darctan2(-0.0, -1), arctan2(1, 1));
show_debug_message("trig: {0} {1} {2} {3}", sin(0), cos(0), degtorad(10), radtodeg(pi));
show_debug_message("point_in_rectangle: {0} {1} {2} {3}", point_in_rectangle(10, 10, 0, 0, 10, 10),
    point_in_rectangle(5, 5, 10, 10, 0, 0), point_in_rectangle(NaN, 5, 0, 0, 10, 10), point_in_rectangle(5, 5, 0, 0, 10, 10));
show_debug_message("is_nan: {0} {1} {2} {3} {4} {5} {6}", is_nan(NaN), is_nan(1), is_nan(true), is_nan("abc"), is_nan(),
    is_nan(infinity), is_nan([]));
show_debug_message("results are floats: {0} {1} {2}", typeof(max(1, 2)), typeof(abs(-3)), typeof(sqr(2)));
show_debug_message("sqrt string: {0}", fails(function() { sqrt("4"); }));
show_debug_message("cos missing: {0}", fails(function() { cos(); }));
