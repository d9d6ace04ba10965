// The math builtins: exact where the operation is exact, the platform's libm elsewhere.

#include <gtest/gtest.h>

#include <limits>

#include "anvil/stdlib/tests/stdlib_fixture.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

// Rounding is to nearest with ties to even and keeps the sign of zero (-0.5 gives -0.0, 2.5 gives
// 2.0). sign gives 0 for -0.0 and for NaN, abs clears the sign of -0.0, and power follows IEEE
// results for a negative base or a zero base with a negative exponent.
TEST(Math, EdgeTable) {
    Lib lib;
    // frac keeps the sign of its argument (-1.25 gives -0.25) and gives NaN for infinity.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // pi comes from the library's own global, so radtodeg giving exactly 180.0 ties the two
    // together.
    Value pi = lib.global("pi");
    // min and max skip NaN unless every argument is NaN, and need at least one argument. clamp
    // maps NaN to the lower bound and rejects a lower bound above the upper, quoting both. lerp
    // does not clamp its factor (1.5 gives 15).
    const std::tuple<std::string_view, std::vector<Value>, std::string> cases[] = {
        {"round", {F(0.5)}, "0.0"},
        {"round", {F(1.5)}, "2.0"},
        {"round", {F(2.5)}, "2.0"},
        {"round", {F(-2.5)}, "-2.0"},
        {"round", {F(-0.5)}, "-0.0"},
        {"round", {I(3)}, "3.0"},
        {"floor", {F(-0.5)}, "-1.0"},
        {"ceil", {F(-0.5)}, "-0.0"},
        {"sign", {F(-0.0)}, "0.0"},
        {"sign", {F(nan)}, "0.0"},
        {"sign", {I(-3)}, "-1.0"},
        {"sign", {F(0.1)}, "1.0"},
        {"abs", {F(-0.0)}, "0.0"},
        {"abs", {F(nan)}, "NaN"},
        {"sqr", {I(-3)}, "9.0"},
        {"sqrt", {I(-1)}, "NaN"},
        {"sqrt", {I(2)}, "1.4142135623730951"},
        {"power", {I(2), I(10)}, "1024.0"},
        {"power", {I(-8), F(1.0 / 3.0)}, "NaN"},
        {"power", {I(0), I(-1)}, "Infinity"},
        {"frac", {F(1.5)}, "0.5"},
        {"frac", {F(-1.25)}, "-0.25"},
        {"frac", {F(inf)}, "NaN"},
        {"min", {}, "error: type error, expected f64, found undefined"},
        {"max", {I(1), F(nan)}, "1.0"},
        {"max", {F(nan), I(1)}, "1.0"},
        {"max", {F(nan)}, "NaN"},
        {"max", {I(3), B(true)}, "3.0"},
        {"max", {I(1), I(2)}, "2.0"},
        {"min", {I(4), I(2), I(3)}, "2.0"},
        {"min", {I(2), lib.str("x")}, "error: type error, expected f64, found string"},
        {"clamp", {I(5), I(0), I(10)}, "5.0"},
        {"clamp", {I(-1), I(0), I(10)}, "0.0"},
        {"clamp", {F(nan), I(0), I(10)}, "0.0"},
        {"clamp", {I(5), I(10), I(0)}, "error: 10 > 0 in `clamp`"},
        {"clamp", {I(5), F(2.5), I(1)}, "error: 2.5 > 1 in `clamp`"},
        {"lerp", {I(0), I(10), F(0.25)}, "2.5"},
        {"lerp", {I(0), I(10), F(1.5)}, "15.0"},
        {"angle_difference", {I(10), I(350)}, "20.0"},
        {"angle_difference", {I(350), I(10)}, "-20.0"},
        {"angle_difference", {I(720), I(0)}, "0.0"},
        {"angle_difference", {I(540), I(0)}, "180.0"},
        {"angle_difference", {I(-540), I(0)}, "-180.0"},
        {"angle_difference", {I(180), I(0)}, "180.0"},
        {"angle_difference", {I(0), I(180)}, "-180.0"},
        {"point_direction", {I(0), I(0), I(1), I(0)}, "0.0"},
        {"point_direction", {I(0), I(0), I(0), I(-1)}, "90.0"},
        {"point_direction", {I(0), I(0), I(-1), I(0)}, "180.0"},
        {"point_direction", {I(0), I(0), I(0), I(1)}, "270.0"},
        {"point_direction", {I(0), I(0), I(1), I(1)}, "315.0"},
        {"point_direction", {I(3), I(4), I(3), I(4)}, "0.0"},
        {"point_direction", {I(3), I(4), I(3)}, "error: type error, expected f64, found undefined"},
        {"point_distance", {I(1), I(2), I(4), I(6)}, "5.0"},
        {"lengthdir_x", {I(10), I(90)}, "6.123233995736766e-16"},
        {"lengthdir_y", {I(10), I(90)}, "-10.0"},
        {"lengthdir_x", {I(10), I(180)}, "-10.0"},
        {"darctan2", {I(1), I(1)}, "45.0"},
        {"darctan2", {I(0), I(-1)}, "180.0"},
        {"darctan2", {F(-0.0), I(-1)}, "-180.0"},
        {"arctan2", {I(1), I(1)}, "0.7853981633974483"},
        {"degtorad", {I(10)}, "0.17453292519943295"},
        {"radtodeg", {pi}, "180.0"},
        {"cos", {I(0)}, "1.0"},
        {"sin", {I(0)}, "0.0"},
        {"point_in_rectangle", {I(10), I(10), I(0), I(0), I(10), I(10)}, "true"},
        {"point_in_rectangle", {I(5), I(5), I(10), I(10), I(0), I(0)}, "false"},
        {"point_in_rectangle", {F(nan), I(5), I(0), I(0), I(10), I(10)}, "false"},
        {"is_nan", {F(nan)}, "true"},
        {"is_nan", {I(1)}, "false"},
        {"is_nan", {B(true)}, "false"},
        {"is_nan", {lib.str("abc")}, "true"},
        {"is_nan", {}, "true"},
        {"abs", {lib.str("1")}, "error: type error, expected f64, found string"},
    };
    // angle_difference wraps into -180..180, with 540 giving 180 and -540 giving -180.
    // point_direction counts degrees with y growing downward, so (0,-1) from the origin is 90 and
    // a zero-length vector gives 0. is_nan reads strings and a missing argument as NaN. Each
    // failure is tagged with the builtin's name.
    for (const auto& [name, args, want] : cases) EXPECT_EQ(lib.show(name, args), want) << name;
}
