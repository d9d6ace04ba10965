/*
 * Tests how `Value` and the float formatters turn values into text, and how values are copied and
 * kept. Each scalar has a plain `display` form and a `quoted` form, which is the display text in
 * backticks. Floats also have a JSON form, and 32-bit floats have forms of their own. Heap values
 * display as their kind and address. `copy_value` must carry every tag and payload bit. An
 * `ExternValue` made by `to_owned` must stay readable after its interpreter is collected and
 * destroyed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/extern_value.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/value.hpp"

using namespace anvil::vm;

// A default-constructed value is undefined. Only the quoted form adds backticks.
TEST(Value, DefaultIsUndefinedInBothDisplayForms) {
    Value v;
    EXPECT_TRUE(v.is_undefined());
    EXPECT_EQ(v.quoted(), "`undefined`");
    EXPECT_EQ(v.display(), "undefined");
    EXPECT_EQ(v.kind_name(), "undefined");
}

TEST(Value, KindNamesFollowTagOrder) {
    const char* names[] = {"undefined", "boolean", "integer", "float", "string",
                           "object", "array", "closure", "callback", "userdata"};
    // `Tag(t)` is cast from 0 to 9, so the tag enumerators must stay in exactly this order;
    // inserting a tag in the middle breaks this test.
    for (int t = 0; t < 10; ++t) EXPECT_EQ(kind_name(Tag(t)), names[t]) << t;
}

TEST(Value, ScalarTexts) {
    struct Case {
        Value v;
        std::string display;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Display never uses an exponent. Integral floats lose their fraction (2.0 gives "2"), and
    // small values are spelled out in full: 1.5e-7 gives "0.00000015", and 5e-324 gives 323 zeros
    // after the point, then 5.
    Case cases[] = {
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
        {Value::integer(-42), "-42"},
        {Value::integer(INT64_MIN), "-9223372036854775808"},
        {Value::number(2.0), "2"},
        {Value::number(0.5), "0.5"},
        {Value::number(nan), "NaN"},
        {Value::number(inf), "inf"},
        {Value::number(-inf), "-inf"},
        {Value::number(-0.0), "-0"},
        {Value::number(0.1 + 0.2), "0.30000000000000004"},
        {Value::number(1.5e-7), "0.00000015"},
        {Value::number(123456.789), "123456.789"},
        {Value::number(5e-324), "0." + std::string(323, '0') + "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.display(), c.display);
        EXPECT_EQ(c.v.quoted(), "`" + c.display + "`");
    }
    // Large values are the shortest digits padded with zeros, not the exact binary expansion:
    // 1e300 shows as "1" and then 300 zeros.
    EXPECT_EQ(Value::number(1e300).display(), "1" + std::string(300, '0'));
}

TEST(FloatText, JsonForm) {
    struct Case {
        double v;
        const char* text;
    };
    // The JSON form keeps ".0" on integral values. It stays fixed through 1e15 and switches to an
    // exponent with a sign at 1e16. Below 1e-5 it also switches: 1.25e-5 stays fixed, while
    // 1.25e-6 becomes "1.25e-6".
    Case cases[] = {
        {1.0, "1.0"},        {0.1, "0.1"},       {1e16, "1e+16"},
        {-0.0, "-0.0"},      {0.0, "0.0"},       {1e15, "1000000000000000.0"},
        {1e-5, "0.00001"},   {1.5e-7, "1.5e-7"}, {123.456, "123.456"},
        {-2.5e300, "-2.5e+300"}, {1.25e-5, "0.0000125"}, {1.25e-6, "1.25e-6"},
    };
    for (const Case& c : cases) EXPECT_EQ(float_json(c.v), c.text) << c.v;
}

// The host's JSON writers leave the sign off a positive exponent; a negative one keeps it.
TEST(FloatText, JsonFormWithoutPlusSign) {
    struct Case {
        double v;
        const char* text;
    };
    Case cases[] = {
        {1e16, "1e16"}, {1.5e300, "1.5e300"}, {-2.5e300, "-2.5e300"}, {1e-6, "1e-6"},
        {1e15, "1000000000000000.0"}, {0.5, "0.5"}, {-0.0, "-0.0"},
    };
    // Only the exponent changes. Fixed output such as 1e15, 0.5 and -0.0 is the same as in the
    // default form.
    for (const Case& c : cases) {
        std::string out;
        format_float_json(out, c.v, ExponentSign::OnlyNegative);
        EXPECT_EQ(out, c.text) << c.v;
    }
}

// A 32-bit float is written from its own shortest digits, not from those of its exact double.
TEST(FloatText, F32Forms) {
    struct Case {
        float v;
        const char* display;
        const char* json;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity shows as "inf" but is written as "Infinity" in JSON. 3.4028235e38f displays as its
    // eight float digits padded with zeros.
    Case cases[] = {
        {3.0f, "3", "3.0"},
        {2.5f, "2.5", "2.5"},
        {0.1f, "0.1", "0.1"},
        {5.0f, "5", "5.0"},
        {1e16f, "10000000000000000", "1e+16"},
        {-0.0f, "-0", "-0.0"},
        {16777216.0f, "16777216", "16777216.0"},
        {3.4028235e38f, "340282350000000000000000000000000000000", "3.4028235e+38"},
        {1e-45f, "0.000000000000000000000000000000000000000000001", "1e-45"},
        {inf, "inf", "Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f32_display(c.v), c.display) << c.v;
        EXPECT_EQ(f32_json(c.v), c.json) << c.v;
    }
    // The same 0.1f widened to double gets the double's shortest digits, not "0.1".
    EXPECT_EQ(float_json(double(0.1f)), "0.10000000149011612");
}

TEST(Value, HeapKindsDisplayAsKindAndAddress) {
    std::string out;
    // The address is written in lowercase hex without padding. User data is spelled "user_data"
    // here, while `kind_name` gives "userdata".
    display_cell(out, Tag::Array, 0xabc);
    EXPECT_EQ(out, "<array 0xabc>");
    out.clear();
    display_cell(out, Tag::UserData, 0x10);
    EXPECT_EQ(out, "<user_data 0x10>");
}

TEST(Value, CopyByPiecesKeepsKindAndEveryPayloadBit) {
    Interpreter interp;
    Context& cx = interp.context();
    const double nan_with_payload = std::bit_cast<double>(uint64_t(0x7ff8'0000'dead'beefULL));
    const std::vector<Value> values = {
        Value(),
        Value::boolean(true),
        Value::boolean(false),
        Value::integer(std::numeric_limits<int64_t>::min()),
        Value::integer(-1),
        Value::integer(std::numeric_limits<int64_t>::max()),
        Value::number(-0.0),
        Value::number(nan_with_payload),
        Value::number(std::numeric_limits<double>::denorm_min()),
        Value::number(-std::numeric_limits<double>::infinity()),
        Value::new_string(cx, "piece"),
        Value::object(Object::create(cx)),
        Value::array(Array::create(cx)),
    };
    // Every value over every other (the old tag and payload must not survive), and onto itself.
    // (The heap values are not rooted: only their tags and addresses are looked at.)
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& from = values[i];
        for (size_t j = 0; j < values.size(); ++j) {
            // `to` starts as a copy of `values[j]`, so it carries a different tag and payload from
            // `from` whenever i differs from j.
            Value to = values[j];
            copy_value(to, from);
            EXPECT_EQ(to.tag(), from.tag()) << i << " over " << j;
            EXPECT_TRUE(to.identical(from)) << i << " over " << j;
        }
        Value self = from;
        // The source and destination alias, so the copy must not clear `to` before it reads
        // `from`.
        copy_value(self, self);
        EXPECT_TRUE(self.identical(from)) << i;
    }
    Value nan;
    copy_value(nan, Value::number(nan_with_payload));
    // The NaN's bits must come back unchanged. An ordinary float comparison could not check this,
    // because NaN never equals itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(nan.as_float()), 0x7ff8'0000'dead'beefULL);
    Value zero;
    copy_value(zero, Value::number(-0.0));
    // Negative zero compares equal to zero, so its sign bit is checked directly.
    EXPECT_TRUE(std::signbit(zero.as_float()));
}

TEST(ExternValue, StringOutlivesTheHeap) {
    ExternValue owned;
    {
        Interpreter interp;
        Value s = Value::new_string(interp.context(), "survivor");
        // `to_owned` produces a value that does not depend on the heap. Two full collections run,
        // and then the interpreter is destroyed before the value is read.
        owned = s.to_owned();
        interp.collect_all();
        interp.collect_all();
    }
    EXPECT_EQ(owned.display(), "survivor");
    EXPECT_EQ(owned.quoted(), "`survivor`");
    // A copy of the owned value is also readable on its own.
    ExternValue copy = owned;
    EXPECT_EQ(copy.as_string(), "survivor");
}
