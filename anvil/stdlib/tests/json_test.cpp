// JSON text to values and back: the value mapping, the reader's messages and positions, the
// nesting limits and the compact output form.

#include <gtest/gtest.h>

#include <limits>

#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/json_reader.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/object.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {

// Gives the parsed value's `repr`, or "error: " plus the reader's message.
std::string parse(Lib& lib, std::string_view text) { return lib.show("json_parse", {lib.str(text)}); }

std::string stringify(Lib& lib, const Value& v) { return lib.show("json_stringify", {v}); }

}  // namespace

// Integers in the i64 range stay integers, and larger ones become doubles. -0, decimals and
// exponents give floats, and underflow gives a zero that keeps its sign. In `repr`, object keys
// appear sorted, and the last of two duplicate keys wins.
TEST(Json, ParseValues) {
    Lib lib;
    const std::pair<std::string_view, std::string> cases[] = {
        {"[1, 2.5, -3, 1e2, null, true, \"x\"]", "[1, 2.5, -3, 100.0, undefined, true, \"x\"]"},
        {"18446744073709551615", "1.8446744073709552e+19"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "9.223372036854776e+18"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"-0", "-0.0"},
        {"0", "0"},
        {"3.0", "3.0"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"0e99999999999", "0.0"},
        {"1e-99999999999", "0.0"},
        {"0.1", "0.1"},
        {"2.2250738585072011e-308", "2.225073858507201e-308"},
        {" \t\n\r{\"b\":1,\"a\":2} \n", "{a: 2, b: 1}"},
        {"{\"a\":1,\"a\":2}", "{a: 2}"},
        {"\"a\\n\\u00e9\\ud83d\\ude00\\/\\\"\"", "\"a\n\u00e9\U0001F600/\"\""},
        {"\"h\u00e9llo w\u00f6rld, a long plain string\"", "\"h\u00e9llo w\u00f6rld, a long plain string\""},
        {"[[], {}, [[]]]", "[[], {}, [[]]]"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse(lib, text), "" + want) << text;
}

TEST(Json, ReaderMessagesAndPositions) {
    Lib lib;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"1x", "trailing characters at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\x\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1.8e308", "number out of range at line 1 column 8"},
        {"1e99999999999", "number out of range at line 1 column 12"},
        {"x", "expected value at line 1 column 1"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"{\n  \"a\": trux\n}", "expected ident at line 2 column 11"},
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse(lib, text), "error: " + std::string(want)) << text;
    // A non-string argument fails the type check before any parsing.
    EXPECT_EQ(lib.show("json_parse", {I(1)}), "error: type error, expected string, found integer");
}

// 127 levels parse, and the 128th opening bracket fails at column 128. Each `{"a":` is 5
// characters, so the 128th object opens at 127 × 5 + 1 = 636.
TEST(Json, NestingLimit) {
    Lib lib;
    std::string ok = std::string(127, '[') + std::string(127, ']');
    // `repr` of nested empty arrays matches the input text.
    EXPECT_EQ(parse(lib, ok), ok.substr(0, 127) + std::string(127, ']'));
    std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse(lib, deep), "error: recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse(lib, objects), "error: recursion limit exceeded at line 1 column 636");
    // A huge depth costs no native stack: the limit ends it first.
    EXPECT_EQ(parse(lib, std::string(100000, '[')), "error: recursion limit exceeded at line 1 column 128");
}

// Floats keep ".0", switch to exponent form from 1e16 and below 1e-5, and NaN or infinities fail.
// Strings escape quotes, newlines, backslashes and control characters but not '/' or non-ASCII.
// Keys are sorted and parents' fields left out. A shared array is written twice, and only a real
// cycle fails.
TEST(Json, Stringify) {
    Lib lib;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Value shared = lib.arr({I(1)});
    Value self_array = lib.arr({});
    self_array.as_array()->push(lib.cx, self_array);
    Value self_struct = lib.obj({});
    self_struct.as_object()->set_field(lib.cx, vm::intern_string(lib.cx, "me"), lib.arr({self_struct}));
    const std::pair<Value, std::string> cases[] = {
        {I(1), "1"},
        {F(1.0), "1.0"},
        {F(0.1), "0.1"},
        {F(1e16), "1e+16"},
        {F(1e15), "1000000000000000.0"},
        {F(-0.0), "-0.0"},
        {F(1e-5), "0.00001"},
        {F(1.5e-7), "1.5e-7"},
        {F(123.456), "123.456"},
        {U(), "null"},
        {B(false), "false"},
        {lib.str("a\"b\nc\\/\x01\u00e9"), "\"a\\\"b\\nc\\\\/\\u0001\u00e9\""},
        {lib.obj({{"b", I(1)}, {"a", I(2)}}), "{\"a\":2,\"b\":1}"},
        {lib.obj({{"own", I(1)}}, lib.obj({{"inherited", I(2)}})), "{\"own\":1}"},
        {lib.arr({lib.obj({}), lib.arr({}), U()}), "[{},[],null]"},
        {lib.arr({shared, shared}), "[[1],[1]]"},
        {F(nan), "error: invalid JSON number NaN"},
        {F(-inf), "error: invalid JSON number -inf"},
        {lib.fn({"push_stack_frame\nreturn"}), "error: cannot convert closure to JSON"},
        {lib.global("typeof"), "error: cannot convert callback to JSON"},
        {lib.global("pointer_null"), "error: cannot convert userdata to JSON"},
        {self_array, "error: cannot convert recursive array to JSON"},
        {self_struct, "error: cannot convert recursive object to JSON"},
    };
    for (const auto& [v, want] : cases) {
        std::string got = stringify(lib, v);
        // `json_stringify` returns a string, which `show` quotes, so the non-error cases are
        // compared with quotes added.
        if (want.starts_with("error: ")) EXPECT_EQ(got, want);
        else EXPECT_EQ(got, "\"" + want + "\"");
    }
    Value deep = lib.arr({});
    for (int i = 0; i < 600; ++i) deep = lib.arr({deep});
    // The writer has a 512-level limit like the formatter's.
    EXPECT_EQ(stringify(lib, deep), "error: value nested more than 512 levels deep, cannot convert it to JSON");
    // With no argument, undefined is written as null.
    EXPECT_EQ(lib.show("json_stringify"), "\"null\"");
}

// Writing sorts the keys at every level and keeps 1e+300 in exponent form, so only the key order
// differs from the input.
TEST(Json, RoundTrip) {
    Lib lib;
    std::string_view text = R"({"list":[1,-2,3.5,"s",null,true],"nested":{"z":{},"a":[]},"unicode":"é😀","big":1e+300})";
    auto parsed = lib.call("json_parse", {lib.str(text)});
    ASSERT_TRUE(parsed);
    std::string back = lib.show("json_stringify", {parsed->front()});
    EXPECT_EQ(back, "\"" + std::string(R"({"big":1e+300,"list":[1,-2,3.5,"s",null,true],"nested":{"a":[],"z":{}},"unicode":"é😀"})") + "\"");
}

// The host reader keeps 18446744073709551615 as an unsigned kind. `json_to_value` turns it into a
// double, and converting back writes that double.
TEST(Json, HostConversions) {
    Lib lib;
    auto doc = read_json(R"({"u":18446744073709551615,"i":-1,"f":0.5,"s":"x","a":[null,false]})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("u")->kind(), JsonValue::Kind::Unsigned);
    EXPECT_EQ(doc->find("i")->kind(), JsonValue::Kind::Signed);
    // Pinning keeps the converted struct alive while it is checked.
    Value v = lib.pin(json_to_value(lib.cx, *doc));
    EXPECT_EQ(repr(v), "{a: [undefined, false], f: 0.5, i: -1, s: \"x\", u: 1.8446744073709552e+19}");
    auto back = value_to_json(lib.cx, v);
    ASSERT_TRUE(back);
    EXPECT_EQ(to_json_text(*back), R"({"a":[null,false],"f":0.5,"i":-1,"s":"x","u":1.8446744073709552e+19})");
    auto failed = value_to_json(lib.cx, lib.global("typeof"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(vm::RuntimeError(failed.error()).message(), "cannot convert callback to JSON");
    // The host reader reports the same messages and positions as `json_parse`.
    EXPECT_EQ(read_json("[1,]").error().to_string(), "trailing comma at line 1 column 4");
}

// The outer result fails when the call fails, and the inner one when the result has no JSON form.
TEST(Json, StructuredResultOfAHostCall) {
    Lib lib;
    auto call = [&](const TestFunction& f, std::vector<Value> args = {}) {
        return call_on_idle_thread_json(lib.cx, *lib.thread, lib.fn(f), std::nullopt, args);
    };
    // The first result only; nothing returned is null.
    auto two = call(echo_function(), {lib.arr({I(1), lib.str("a")}), I(2)});
    ASSERT_TRUE(two);
    ASSERT_TRUE(*two);
    // The echo returns two values, but only the array is converted.
    EXPECT_EQ(to_json_text(**two), R"([1,"a"])");
    auto none = call({"push_stack_frame\nreturn"});
    ASSERT_TRUE(none && *none);
    EXPECT_EQ(to_json_text(**none), "null");
    // A result without a JSON form is the inner error; a failing call the outer one.
    auto closure = call({"load_constant r0 c0\npush_stack_frame\nstack_push_1 r0\nreturn", {lib.global("typeof")}});
    ASSERT_TRUE(closure);
    ASSERT_FALSE(*closure);
    EXPECT_EQ(vm::RuntimeError(closure->error()).message(), "cannot convert callback to JSON");
    auto failed = call({"load_constant r0 c0\nthrow r0", {lib.str("boom")}});
    ASSERT_FALSE(failed);
    // Only the first 20 characters of the message are compared.
    EXPECT_EQ(failed.error().to_string().substr(0, 20), "script error: `boom`");
    // Neither the failed conversion nor the thrown error leaves the thread busy.
    EXPECT_TRUE(lib.thread->is_idle());
}
