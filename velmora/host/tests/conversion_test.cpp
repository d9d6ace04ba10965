/*
 * Checks the shared argument conversions against a table of cases. Each case fills an ArgCursor
 * with script values, runs one conversion through an adapter that renders its outcome as text, and
 * compares that text with the expected one. A second test reads several conversions from one
 * cursor in turn, to check that each takes only the arguments it needs and leaves the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/host/conversion.hpp"

using namespace velmora::host;
using vm::Value;

namespace {

// A conversion's outcome as text: the values it gave, or "expected E, found F".
template <class T>
std::string outcome(const Result<T, vm::TypeError>& r, const std::function<std::string(const T&)>& show) {
    // A failure renders as "expected E, found F" from the TypeError's two fields. A success
    // renders through `show`.
    if (!r) return "expected " + r.error().expected + ", found " + r.error().found;
    return show(*r);
}

// std::to_string prints a float with six decimals, so 1.5 becomes "1.500000". The case texts
// depend on this.
std::string xy_text(const auto& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// `what` names the case in the failure output, `args` are the script values, `convert` is one of
// the adapters below, and `expected` is the rendered outcome.
struct Case {
    std::string what;
    std::vector<Value> args;
    std::function<std::string(ArgCursor&)> convert;
    std::string expected;
};

// Each adapter binds one conversion to a renderer of its result type, so every case reduces to
// comparing two strings.
std::function<std::string(ArgCursor&)> f32s = [](ArgCursor& a) {
    return outcome<Xy<float>>(xy_f32_args(a), [](const Xy<float>& p) { return xy_text(p); });
};
std::function<std::string(ArgCursor&)> i32s = [](ArgCursor& a) {
    return outcome<Xy<int32_t>>(xy_i32_args(a), [](const Xy<int32_t>& p) { return xy_text(p); });
};
std::function<std::string(ArgCursor&)> u32s = [](ArgCursor& a) {
    return outcome<Xy<uint32_t>>(xy_u32_args(a), [](const Xy<uint32_t>& p) { return xy_text(p); });
};
std::function<std::string(ArgCursor&)> colour = [](ArgCursor& a) {
    return outcome<Rgba>(rgb_alpha_args(a), [](const Rgba& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
    });
};
std::function<std::string(ArgCursor&)> fact = [](ArgCursor& a) {
    return outcome<::t2::WorldFact>(fact_value_arg(a), [](const ::t2::WorldFact& f) -> std::string {
        if (f.is_undefined()) return "none";
        if (auto* i = f.if_i64()) return "int " + std::to_string(*i);
        if (auto* x = f.if_f32()) return "float " + std::to_string(*x);
        return "text " + *f.if_string();
    });
};
std::function<std::string(ArgCursor&)> strings = [](ArgCursor& a) {
    return outcome<StringPair>(string_pair_args(a), [](const StringPair& p) {
        return std::string(p.first->view()) + "|" + std::string(p.second->view());
    });
};
std::function<std::string(ArgCursor&)> four = [](ArgCursor& a) {
    return outcome<FourF64>(f64_args(a), [](const FourF64& f) {
        std::string s;
        // Each value is truncated through int before printing, so 2.5 shows as 2 and true, read as
        // 1.0, shows as 1.
        for (double v : f.values) s += std::to_string(int(v)) + ";";
        return s;
    });
};
std::function<std::string(ArgCursor&)> optional_i64 = [](ArgCursor& a) {
    return outcome<std::optional<int64_t>>(optional_i64_arg(a), [](const std::optional<int64_t>& v) {
        return v ? std::to_string(*v) : std::string("none");
    });
};
std::function<std::string(ArgCursor&)> object_iter = [](ArgCursor& a) {
    return outcome<ObjectIterArgs>(object_iter_args(a), [](const ObjectIterArgs& o) { return std::to_string(o.index); });
};

TEST(Conversion, TheSharedConversionsFollowTheirRules) {
    vm::Interpreter interp;
    vm::Context& cx = interp.context();
    // Two distinct interned strings, so a string pair can be told apart in its output
    // "text|other".
    const Value text = Value::string(vm::intern_string(cx, "text"));
    const Value other = Value::string(vm::intern_string(cx, "other"));
    // An empty array. It is the first argument of the iteration cases, and it is also the value a
    // fact refuses.
    const Value array = Value::array(vm::Array::create(cx));
    // A default Value is undefined. Some conversions treat it differently from a missing argument.
    // For u32, a missing y gives "found no parameter" while undefined gives "found undefined". A
    // fact or an optional reads both as "none".
    const Value u = Value();
    // A NaN alpha comes out as 0 in the colour cases.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // For colours, the integer's low byte is red, the next byte green and the next blue, and
    // anything higher is dropped. So 256 gives 0,1,0, and 0x7F123456 gives 0x56, 0x34, 0x12, that
    // is 86, 52, 18. Alpha scales 0 to 1 onto 0 to 255 and is clamped: 0.5 gives 127, 2.0 and an
    // integer 1 give 255, -1 gives 0. The u32 values 2.9 and -0.5 truncate to 2 and 0.
    const std::vector<Case> cases = {
        {"window_set_size(640)", {Value::integer(640)}, u32s, "expected a u32 argument for a y-coordinate, found no parameter"},
        {"window_set_size(640, undefined)", {Value::integer(640), u}, u32s, "expected u32, found undefined"},
        {"no arguments", {}, u32s, "expected a u32 argument for an x-coordinate, found no parameter"},
        {"u32 -1", {Value::integer(-1), Value::integer(0)}, u32s, "expected u32, found integer out of range"},
        {"u32 2.9 and -0.5", {Value::number(2.9), Value::number(-0.5)}, u32s, "2,0"},
        {"i32 3e9", {Value::number(3e9), Value::integer(0)}, i32s, "expected i32, found integer out of range"},
        {"i32 true", {Value::boolean(true), Value::integer(-7)}, i32s, "1,-7"},
        {"i32 missing y", {Value::integer(1)}, i32s, "expected an i32 argument for a y-coordinate, found no parameter"},
        {"f32 string", {text, Value::integer(0)}, f32s, "expected f32, found string"},
        {"f32 missing x", {}, f32s, "expected an f32 argument for an x-coordinate, found no parameter"},
        {"f32 and extra arguments", {Value::number(1.5), Value::integer(2), text, array}, f32s, "1.500000,2.000000"},
        {"colour 255, alpha 0.5", {Value::integer(255), Value::number(0.5)}, colour, "255,0,0,127"},
        {"colour 256", {Value::integer(256), Value::integer(1)}, colour, "0,1,0,255"},
        {"high bits ignored", {Value::integer(0x7F123456), Value::number(2.0)}, colour, "86,52,18,255"},
        {"alpha -1", {Value::integer(0), Value::integer(-1)}, colour, "0,0,0,0"},
        {"alpha NaN", {Value::integer(0), Value::number(nan)}, colour, "0,0,0,0"},
        {"colour missing", {}, colour, "expected an i32 argument for the rgb colors, found no parameter"},
        {"alpha missing", {Value::integer(1)}, colour, "expected an f64 argument for a image_alpha, found no parameter"},
        {"colour string", {text, Value::integer(1)}, colour, "expected i64, found string"},
        {"alpha undefined", {Value::integer(1), u}, colour, "expected f64, found undefined"},
        {"fact true", {Value::boolean(true)}, fact, "float 1.000000"},
        {"fact false", {Value::boolean(false)}, fact, "float 0.000000"},
        {"fact integer", {Value::integer(-4)}, fact, "int -4"},
        {"fact float", {Value::number(0.1)}, fact, "float 0.100000"},
        {"fact text", {text}, fact, "text text"},
        {"fact undefined", {u}, fact, "none"},
        {"fact missing", {}, fact, "none"},
        {"fact array", {array}, fact, "expected a string, int, bool, float, or undefined, found array"},
        {"two strings", {text, other, Value::integer(1)}, strings, "text|other"},
        {"string then integer", {text, Value::integer(1)}, strings, "expected string, found integer"},
        {"one string", {text}, strings, "expected string, found undefined"},
        {"four floats", {Value::integer(1), Value::number(2.5), Value::boolean(true), Value::integer(4)}, four, "1;2;1;4;"},
        {"three floats", {Value::integer(1), Value::integer(2), Value::integer(3)}, four, "expected f64, found undefined"},
        {"optional undefined", {u}, optional_i64, "none"},
        {"optional missing", {}, optional_i64, "none"},
        {"optional 2.7", {Value::number(2.7)}, optional_i64, "2"},
        {"optional text", {text}, optional_i64, "expected i64, found string"},
        {"iteration", {array, Value::integer(3)}, object_iter, "3"},
        {"iteration without an array", {Value::integer(5)}, object_iter, "expected Array, found integer"},
        {"iteration of nothing", {}, object_iter, "expected Array, found undefined"},
        {"iteration at -1", {array, Value::integer(-1)}, object_iter, "expected usize, found integer out of range"},
    };
    // Each case gets a fresh cursor over its own arguments, so what one conversion took never
    // shifts another case.
    for (const Case& c : cases) {
        ArgCursor cursor(c.args);
        // The case's `what` is streamed into the failure message to name the row that failed.
        EXPECT_EQ(c.convert(cursor), c.expected) << c.what;
    }
}

TEST(Conversion, EachTakesOnlyWhatItNeeds) {
    const Value args[] = {Value::integer(1), Value::integer(2), Value::integer(3), Value::number(0.5), Value::integer(9)};
    // All five values share one cursor, so each conversion starts where the previous one stopped.
    ArgCursor cursor(args);
    ASSERT_TRUE(xy_i32_args(cursor));
    // xy_i32 took 1 and 2, so the colour reads 3 as red only and 0.5 as alpha 127.
    auto c = rgb_alpha_args(cursor);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (Rgba{3, 0, 0, 127}));
    // Only the 9 is left unread.
    EXPECT_EQ(cursor.rest().size(), 1u);
}

}  // namespace
