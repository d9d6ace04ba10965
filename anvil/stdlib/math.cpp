/*
 * Provides the math builtins and the NaN, infinity and pi constants. Most builtins are instances
 * of float_fn, which converts exactly N arguments to doubles and pushes one float computed by a
 * small f_* function. min/max, clamp, the point_* builtins and is_nan handle their own arguments,
 * and the random builtins come from random.hpp. math_lib registers the constants first, then the
 * table in its listed order.
 */
#include "anvil/stdlib/math.hpp"

#include <bit>
#include <cmath>
#include <string>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/vm/float_text.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;

// These are pi/180 and 180/pi.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// A builtin of N floats computing one float.
template <size_t N, double (*F)(const std::array<double, N>&)>
Outcome float_fn(vm::Context&, Execution& ex) {
    std::array<Value, N> args = take_args<N>(ex);
    std::array<double, N> x;
    // Conversion stops at the first argument that fails, and that error is returned.
    for (size_t i = 0; i < N; ++i) x[i] = ANVIL_TRY(vm::from_value_f64(args[i]));
    ex.push(Value::number(F(x)));
    return {};
}

double f_cos(const std::array<double, 1>& x) { return std::cos(x[0]); }
double f_sin(const std::array<double, 1>& x) { return std::sin(x[0]); }
double f_abs(const std::array<double, 1>& x) { return std::fabs(x[0]); }
double f_sqrt(const std::array<double, 1>& x) { return std::sqrt(x[0]); }
double f_sqr(const std::array<double, 1>& x) { return x[0] * x[0]; }
double f_power(const std::array<double, 2>& x) { return std::pow(x[0], x[1]); }
// Halves go to the even neighbour (the default rounding mode, which nothing here changes).
double f_round(const std::array<double, 1>& x) { return std::nearbyint(x[0]); }
double f_floor(const std::array<double, 1>& x) { return std::floor(x[0]); }
double f_ceil(const std::array<double, 1>& x) { return std::ceil(x[0]); }
// NaN fails both comparisons, so it gives 0, as does -0.0.
double f_sign(const std::array<double, 1>& x) { return x[0] > 0 ? 1.0 : x[0] < 0 ? -1.0 : 0.0; }
double f_lerp(const std::array<double, 3>& x) { return x[0] + (x[1] - x[0]) * x[2]; }
// Keeps the sign of the input: frac(-2.75) is -0.75.
double f_frac(const std::array<double, 1>& x) { return x[0] - std::trunc(x[0]); }
// fmod keeps the sign of the difference, and the result is then folded into [-180, 180]. For
// example (350, 10) gives 340 - 360 = -20, and (10, 350) gives -340 + 360 = 20.
double f_angle_difference(const std::array<double, 2>& x) {
    const double m = std::fmod(x[0] - x[1], 360.0);
    if (m > 180.0) return m - 360.0;
    if (m < -180.0) return m + 360.0;
    return m;
}
double f_lengthdir_x(const std::array<double, 2>& x) { return std::cos(x[1] * kDegToRad) * x[0]; }
// The angle is negated because screen y grows downwards: lengthdir_y(10, 90) is -10.
double f_lengthdir_y(const std::array<double, 2>& x) { return std::sin(x[1] * -kDegToRad) * x[0]; }
// The arguments are in (y, x) order, as for atan2.
double f_darctan2(const std::array<double, 2>& x) { return std::atan2(x[0], x[1]) * kRadToDeg; }
double f_arctan2(const std::array<double, 2>& x) { return std::atan2(x[0], x[1]); }
double f_degtorad(const std::array<double, 1>& x) { return x[0] * kDegToRad; }
double f_radtodeg(const std::array<double, 1>& x) { return x[0] * kRadToDeg; }

// `min` / `max` over every argument; a NaN on either side is ignored.
template <bool Max>
Outcome min_max(vm::Context&, Execution& ex) {
    std::span<const Value> args = ex.args();
    // fmax and fmin drop a NaN operand, so max(NaN, 3) is 3. The stack is cleared only after every
    // argument has been read, because args is a span into it.
    double running = ANVIL_TRY(vm::from_value_f64(args.empty() ? Value() : args[0]));
    for (size_t i = 1; i < args.size(); ++i) {
        double v = ANVIL_TRY(vm::from_value_f64(args[i]));
        running = Max ? std::fmax(running, v) : std::fmin(running, v);
    }
    ex.clear();
    ex.push(Value::number(running));
    return {};
}

Outcome builtin_clamp(vm::Context&, Execution& ex) {
    auto [v_arg, low_arg, high_arg] = take_args<3>(ex);
    double v = ANVIL_TRY(vm::from_value_f64(v_arg));
    double low = ANVIL_TRY(vm::from_value_f64(low_arg));
    double high = ANVIL_TRY(vm::from_value_f64(high_arg));
    // Equal bounds are accepted. A NaN bound fails the comparison, so it raises no error.
    if (low > high) {
        std::string text;
        vm::format_float_display(text, low);
        text += " > ";
        vm::format_float_display(text, high);
        text += " in `clamp`";
        return unexpected(vm::MessageError{std::move(text)});
    }
    // A NaN v gives low, because fmax(NaN, low) is low: clamp(NaN, 0, 1) is 0.
    ex.push(Value::number(std::fmin(std::fmax(v, low), high)));
    return {};
}

Outcome builtin_point_in_rectangle(vm::Context&, Execution& ex) {
    std::array<Value, 6> args = take_args<6>(ex);
    double x[6];
    for (size_t i = 0; i < 6; ++i) x[i] = ANVIL_TRY(vm::from_value_f64(args[i]));
    const double px = x[0], py = x[1], x1 = x[2], y1 = x[3], x2 = x[4], y2 = x[5];
    // Edges count as inside. A rectangle given with x1 > x2 or y1 > y2 contains no point.
    ex.push(Value::boolean(x1 <= px && px <= x2 && y1 <= py && py <= y2));
    return {};
}

Outcome builtin_point_direction(vm::Context&, Execution& ex) {
    // The arguments are converted before the stack is cleared, since ex.args() views the stack.
    auto [x1, y1, x2, y2] = ANVIL_TRY(f64_args(ex.args()));
    ex.clear();
    // Screen y grows downwards, so the y difference is taken upwards.
    double deg = std::atan2(y1 - y2, x2 - x1) * kRadToDeg;
    // This maps the result to [0, 360): (0,0) to (0,1) gives atan2(-1, 0) = -90, so 270, which
    // points down the screen.
    if (deg < 0) deg += 360.0;
    ex.push(Value::number(deg));
    return {};
}

Outcome builtin_point_distance(vm::Context&, Execution& ex) {
    auto [x1, y1, x2, y2] = ANVIL_TRY(f64_args(ex.args()));
    ex.clear();
    const double dx = x2 - x1, dy = y2 - y1;
    ex.push(Value::number(std::sqrt(dx * dx + dy * dy)));
    return {};
}

Outcome builtin_is_nan(vm::Context&, Execution& ex) {
    auto [v] = take_args<1>(ex);
    // Any value that is not a boolean, an integer or a float, a string for example, counts as NaN.
    bool nan = true;
    if (v.is_boolean() || v.is_integer()) nan = false;
    else if (v.is_float()) nan = std::isnan(v.as_float());
    ex.push(Value::boolean(nan));
    return {};
}

// The order of this table is the order in which the builtins are registered.
constexpr BuiltinEntry kMathBuiltins[] = {
    {"cos", float_fn<1, f_cos>},
    {"sin", float_fn<1, f_sin>},
    {"abs", float_fn<1, f_abs>},
    {"sqrt", float_fn<1, f_sqrt>},
    {"sqr", float_fn<1, f_sqr>},
    {"power", float_fn<2, f_power>},
    {"round", float_fn<1, f_round>},
    {"floor", float_fn<1, f_floor>},
    {"ceil", float_fn<1, f_ceil>},
    {"sign", float_fn<1, f_sign>},
    {"min", min_max<false>},
    {"max", min_max<true>},
    {"clamp", builtin_clamp},
    {"randomize", builtin_randomize},
    {"random_set_seed", builtin_random_set_seed},
    {"random_get_seed", builtin_random_get_seed},
    {"random", builtin_random},
    {"irandom", builtin_irandom},
    {"random_range", builtin_random_range},
    {"irandom_range", builtin_irandom_range},
    {"choose", builtin_choose},
    {"array_shuffle", builtin_array_shuffle},
    {"point_in_rectangle", builtin_point_in_rectangle},
    {"lerp", float_fn<3, f_lerp>},
    {"frac", float_fn<1, f_frac>},
    {"angle_difference", float_fn<2, f_angle_difference>},
    {"point_direction", builtin_point_direction},
    {"point_distance", builtin_point_distance},
    {"lengthdir_x", float_fn<2, f_lengthdir_x>},
    {"lengthdir_y", float_fn<2, f_lengthdir_y>},
    {"darctan2", float_fn<2, f_darctan2>},
    {"arctan2", float_fn<2, f_arctan2>},
    {"degtorad", float_fn<1, f_degtorad>},
    {"radtodeg", float_fn<1, f_radtodeg>},
    {"is_nan", builtin_is_nan},
};

}  // namespace

void math_lib(vm::Context& cx, vm::MagicSet& set) {
    // These are the IEEE 754 bit patterns of the quiet NaN and of positive infinity.
    register_float_constant(set, cx, "NaN", std::bit_cast<double>(0x7ff8000000000000ULL));
    register_float_constant(set, cx, "infinity", std::bit_cast<double>(0x7ff0000000000000ULL));
    register_float_constant(set, cx, "pi", 3.141592653589793);
    register_builtins(set, cx, kMathBuiltins);
}

}  // namespace anvil::stdlib
