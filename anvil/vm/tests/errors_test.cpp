/*
 * Checks the text that runtime errors and VM errors produce, the sharing and downcasting of
 * RuntimeError, and how extern errors print their backtraces. It also checks how errors turn into
 * script values and back, and how the from_value conversions turn booleans, integers and floats
 * into fixed-width integer, float and string targets or report a type error. Most tests run a case
 * table and compare each result's message or formatted value against an expected string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/error_value.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"

using namespace anvil;
using namespace anvil::vm;

TEST(RuntimeError, MessagesOfEveryKind) {
    Interpreter interp;
    Context& cx = interp.context();
    Value str = Value::new_string(cx, "s");
    Value arr = Value::array(Array::create(cx));
    // The array's display is taken once so that messages embedding it can be compared.
    std::string arr_text = arr.display();
    struct Case {
        RuntimeError error;
        std::string message;
    };
    const Case cases[] = {
        {TypeError{"i32", "integer out of range"}, "type error, expected i32, found integer out of range"},
        {MagicReadOnly{}, "cannot write to a read only magic value"},
        {NoMethods{}, "UserData does not have methods"},
        {BadUserDataType{}, "UserData type mismatch"},
        {MethodUnimplemented{"set_field"}, "`UserDataMethods` impl does not have a set_field method"},
        {CyclicObjectParent{}, "new object parent would create a cycle"},
        {ArrayBoundsError{5}, "out of bounds access on array for index 5"},
        {ExternScriptError{Value::integer(3).to_owned()}, "`3`"},
        {MessageError{"with loop target must be object or userdata"}, "with loop target must be object or userdata"},
        {OpError::bad_un_op("neg", str), "bad unary op neg `s`"},
        {OpError::bad_bin_op("add", str, arr), "bad binary op `s` add " + arr_text},
        {OpError::bad_object(Value::integer(5)), "bad object `5`"},
        {OpError::bad_key(Value::integer(3)), "bad key `3`"},
        {OpError::not_indexable(str), "`s` does not allow indexing"},
        {OpError::not_multi_indexable(arr), arr_text + " does not allow multi-indexing"},
        {OpError::bad_index(arr, Value::integer(-1)), "bad index `-1` of " + arr_text},
        {OpError::no_such_field(arr, str), "no such field `s` in " + arr_text},
        {OpError::bad_call(Tag::Integer), "bad call of integer"},
        {OpError::bad_index_value(str), "bad index value s"},
        {OpError::bad_index_value(Value()), "bad index value undefined"},
        {OpError::no_stack_frame("stack_push"), "no topmost stack frame in stack_push"},
        {OpError::division_by_zero("rem", Value::integer(7), Value::integer(0)), "integer division by zero `7` rem `0`"},
    };
    // kind_name labels a failing case so the mismatch names its error kind.
    for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.error.kind_name();
    // debug prints a tuple-like form for single-value kinds and a field list for TypeError.
    EXPECT_EQ(RuntimeError(ArrayBoundsError{5}).debug(), "ArrayBoundsError(5)");
    EXPECT_EQ(RuntimeError(TypeError{"a", "b"}).debug(), "TypeError { expected: \"a\", found: \"b\" }");
    EXPECT_EQ(RuntimeError(BadMagicIndex{9}).debug(), "BadMagicIndex(9)");
}

TEST(RuntimeError, SharedAndDowncast) {
    RuntimeError a = TypeError{"f64", "string"};
    // Copying shares one error object rather than cloning it, so the count of holders becomes 2.
    RuntimeError b = a;
    EXPECT_TRUE(a.same_object(b));
    EXPECT_EQ(a.strong_count(), 2u);
    ASSERT_NE(a.downcast<TypeError>(), nullptr);
    EXPECT_EQ(a.downcast<TypeError>()->found, "string");
    EXPECT_EQ(a.downcast<NoMethods>(), nullptr);
    { RuntimeError c = std::move(b); }
    EXPECT_EQ(a.strong_count(), 1u);
}

TEST(VmError, DisplayAndExternBacktrace) {
    Interpreter interp;
    Context& cx = interp.context();
    // A script error quotes the thrown value in backticks, undefined included.
    EXPECT_EQ(error_display(VmError::script(Value::new_string(cx, "x"))), "script error: `x`");
    EXPECT_EQ(error_display(VmError::script(Value())), "script error: `undefined`");
    EXPECT_EQ(error_display(VmError(NoMethods{})), "runtime error: UserData does not have methods");

    // bare makes an extern error with no backtrace, so only the message prints.
    EXPECT_EQ(ExternError::bare(RuntimeError(NoMethods{})).to_string(), "runtime error: UserData does not have methods");

    auto frames = std::make_shared<std::vector<ExternBacktraceFrame>>();
    frames->push_back({false, BytesRef("outer.gml"), 0x10, 4, 11});
    frames->push_back({true, {}, 0xabc, 0, 0});
    frames->push_back({false, BytesRef("inner.gml"), 0x20, 1, 0});
    ExternError e = ExternError::with_frames(VmError(ArrayBoundsError{5}), frames);
    // Frames print in the reverse of the vector's order. A callback frame shows its hex address,
    // and a script frame shows its name with the last field plus one, so 11 prints as 12 and 0 as
    // 1.
    EXPECT_EQ(e.to_string(),
              "runtime error: out of bounds access on array for index 5\n"
              "VM backtrace:\n"
              "   0: inner.gml:1\n"
              "   1: <callback 0xabc>\n"
              "   2: outer.gml:12");
    // source returns the wrapped runtime error, here still an ArrayBoundsError.
    EXPECT_TRUE(e.source().is<ArrayBoundsError>());

    // A thrown value outlives the heap inside the error and is its source as `ExternScriptError`.
    ExternError thrown = ExternError::with_frames(VmError::script(Value::new_string(cx, "boom")), nullptr);
    // With no frames, only the backtrace header follows the message.
    EXPECT_EQ(thrown.to_string(), "script error: `boom`\nVM backtrace:");
    EXPECT_EQ(thrown.source().message(), "`boom`");
    // An extern error is itself a runtime error kind.
    RuntimeError nested = thrown;
    EXPECT_EQ(nested.downcast<ExternError>()->thrown().as_string(), "boom");
}

TEST(ErrorValue, RuntimeErrorsBecomeUserDataWithTheMessageAsString) {
    Interpreter interp;
    Context& cx = interp.context();
    interp.arena().set_stress(false);
    Value thrown = Value::integer(4);
    // A script error converts back to the very value thrown, not a wrapper.
    EXPECT_TRUE(error_to_value(cx, VmError::script(thrown)).identical(thrown));

    Value v = error_to_value(cx, VmError(ArrayBoundsError{5}));
    ASSERT_TRUE(v.is_user_data());
    // Storing the user data in a global keeps it reachable across the collections below.
    cx.globals().set_field(cx, intern_string(cx, "err"), v);
    std::optional<String*> s = v.as_user_data()->coerce_string(cx);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->view(), "out of bounds access on array for index 5");
    EXPECT_EQ(v.as_user_data()->coerce_string(cx), s);  // cached while alive
    interp.collect_all();
    interp.collect_all();
    // The cached message was only weakly held: it is made again, with the same text.
    std::optional<String*> again = v.as_user_data()->coerce_string(cx);
    EXPECT_EQ((*again)->view(), "out of bounds access on array for index 5");
    // The error user data has no field access, so get_field reports the missing method.
    EXPECT_EQ(v.as_user_data()->get_field(cx, intern_string(cx, "x")).error().message(),
              "`UserDataMethods` impl does not have a get_field method");

    // Throwing it again gives back the runtime error it holds.
    VmError back = value_to_error(v);
    ASSERT_TRUE(back.is_runtime());
    EXPECT_TRUE(back.runtime().is<ArrayBoundsError>());
    // A plain integer goes back as a script error.
    EXPECT_TRUE(value_to_error(thrown).is_script());
}

// ---- Conversions ------------------------------------------------------------------------------

namespace {

// Formats a conversion result as one comparable string: an error as "error: " plus its message, a
// float with 17 significant digits so that rounding to f32 shows, and an integer in decimal.
template <class T>
std::string conv(Result<T, TypeError> r) {
    if (!r) return "error: " + RuntimeError(r.error()).message();
    if constexpr (std::is_floating_point_v<T>) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", double(*r));
        return buf;
    } else {
        return std::to_string(*r);
    }
}

}  // namespace

TEST(Conversion, IntegerTargets) {
    Interpreter interp;
    Context& cx = interp.context();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Value five_str = Value::new_string(cx, "5");
    struct Case {
        Value v;
        std::string i8, u8, i32, u32, i64, u64, usize;
    };
    // These are the messages each integer target gives for a value outside its range.
    const std::string oor_i8 = "error: type error, expected i8, found integer out of range";
    const std::string oor_u8 = "error: type error, expected u8, found integer out of range";
    const std::string oor_i32 = "error: type error, expected i32, found integer out of range";
    const std::string oor_u32 = "error: type error, expected u32, found integer out of range";
    const std::string oor_u64 = "error: type error, expected u64, found integer out of range";
    const std::string oor_usize = "error: type error, expected usize, found integer out of range";
    // Booleans give 1, floats truncate toward zero, NaN gives 0, and negatives fail for unsigned
    // targets. Values beyond a 64-bit target saturate to the largest i64, even for u64 and usize,
    // while narrower targets fail. Strings are not parsed and, like undefined, fail naming their
    // type.
    const Case cases[] = {
        {Value::boolean(true), "1", "1", "1", "1", "1", "1", "1"},
        {Value::number(2.9), "2", "2", "2", "2", "2", "2", "2"},
        {Value::number(-2.9), "-2", oor_u8, "-2", oor_u32, "-2", oor_u64, oor_usize},
        {Value::number(nan), "0", "0", "0", "0", "0", "0", "0"},
        {Value::number(1e300), oor_i8, oor_u8, oor_i32, oor_u32, "9223372036854775807", "9223372036854775807",
         "9223372036854775807"},
        {Value::integer(-1), "-1", oor_u8, "-1", oor_u32, "-1", oor_u64, oor_usize},
        {Value::number(-1.0), "-1", oor_u8, "-1", oor_u32, "-1", oor_u64, oor_usize},
        {Value::integer(256), oor_i8, oor_u8, "256", "256", "256", "256", "256"},
        {Value::number(255.9), oor_i8, "255", "255", "255", "255", "255", "255"},
        {Value::integer(-128), "-128", oor_u8, "-128", oor_u32, "-128", oor_u64, oor_usize},
        {Value::integer(4294967296), oor_i8, oor_u8, oor_i32, oor_u32, "4294967296", "4294967296", "4294967296"},
        {five_str, "error: type error, expected i8, found string", "error: type error, expected u8, found string",
         "error: type error, expected i32, found string", "error: type error, expected u32, found string",
         "error: type error, expected i64, found string", "error: type error, expected u64, found string",
         "error: type error, expected usize, found string"},
        {Value(), "error: type error, expected i8, found undefined", "error: type error, expected u8, found undefined",
         "error: type error, expected i32, found undefined", "error: type error, expected u32, found undefined",
         "error: type error, expected i64, found undefined", "error: type error, expected u64, found undefined",
         "error: type error, expected usize, found undefined"},
    };
    for (const Case& c : cases) {
        // Names the value being converted in any failure message.
        SCOPED_TRACE(c.v.quoted());
        EXPECT_EQ(conv(from_value_i8(c.v)), c.i8);
        EXPECT_EQ(conv(from_value_u8(c.v)), c.u8);
        EXPECT_EQ(conv(from_value_i32(c.v)), c.i32);
        EXPECT_EQ(conv(from_value_u32(c.v)), c.u32);
        EXPECT_EQ(conv(from_value_i64(c.v)), c.i64);
        EXPECT_EQ(conv(from_value_u64(c.v)), c.u64);
        EXPECT_EQ(conv(from_value_usize(c.v)), c.usize);
    }
    // i16 and u16 keep their own bounds: -32769 is one below i16's minimum, and 65535 is u16's
    // maximum.
    EXPECT_EQ(conv(from_value_i16(Value::integer(-32769))), "error: type error, expected i16, found integer out of range");
    EXPECT_EQ(conv(from_value_u16(Value::integer(65535))), "65535");
    // A float below the range saturates to the least value rather than failing.
    EXPECT_EQ(conv(from_value_isize(Value::number(-1e300))), "-9223372036854775808");
}

TEST(Conversion, FloatAndStringTargets) {
    Interpreter interp;
    Context& cx = interp.context();
    EXPECT_EQ(conv(from_value_f64(Value::boolean(true))), "1");
    EXPECT_EQ(conv(from_value_f32(Value::boolean(true))), "1");
    // 2^53 + 1 has no exact double, so f64 rounds it to 2^53.
    EXPECT_EQ(conv(from_value_f64(Value::integer(9007199254740993))), "9007199254740992");
    // f32 overflows to infinity rather than failing.
    EXPECT_EQ(conv(from_value_f32(Value::number(1e300))), "inf");
    EXPECT_EQ(conv(from_value_f32(Value::number(-1e300))), "-inf");
    // 0.1 rounds to the nearest f32, and printing at 17 digits shows the difference.
    EXPECT_EQ(conv(from_value_f32(Value::number(0.1))), "0.10000000149011612");
    EXPECT_EQ(conv(from_value_f64(Value())), "error: type error, expected f64, found undefined");
    EXPECT_EQ(conv(from_value_f32(Value::new_string(cx, "1"))), "error: type error, expected f32, found string");
    // A string converts with its text unchanged, non-ASCII included.
    EXPECT_EQ(*from_value_string(Value::new_string(cx, "héllo")), "héllo");
    // Only strings convert: an integer is not formatted but reported as a type error.
    auto bad = from_value_string(Value::integer(5));
    ASSERT_FALSE(bad);
    EXPECT_EQ(RuntimeError(bad.error()).message(), "type error, expected string, found integer");
}
