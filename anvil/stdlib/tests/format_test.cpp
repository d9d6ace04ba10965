// The text form of values (through `string` and the host's `value_to_string`) and templates.

#include <gtest/gtest.h>

#include <limits>

#include "anvil/stdlib/format.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/user_data.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {


// toString: this.name.
TestFunction this_name(Lib& lib) {
    // Reads field c0 ("name") of `this` and returns it as the single result.
    return {"this r0\nget_field_const r1 r0 c0\npush_stack_frame\nstack_push_1 r1\nreturn", {lib.str("name")}};
}

// Calls the `string` builtin and returns its text, or "error: " plus the message when the call
// fails.
std::string text_of(Lib& lib, const Value& v) {
    auto r = lib.call("string", {v});
    if (!r) return "error: " + error_message(r.error());
    return std::string(r->front().as_string()->view());
}

}  // namespace

// Floats that hold whole numbers print without a decimal point. Other floats use the shortest
// digits that round-trip, and 1e300 and 1e-7 are printed in full without an exponent.
TEST(Format, Scalars) {
    Lib lib;
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<Value, std::string> cases[] = {
        {F(1.0), "1"},
        {F(0.1 + 0.2), "0.30000000000000004"},
        {F(-0.0), "-0"},
        {F(1e300), "1" + std::string(300, '0')},
        {F(1e-7), "0.0000001"},
        {F(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {F(inf), "inf"},
        {F(-inf), "-inf"},
        {I(-42), "-42"},
        {B(true), "true"},
        {U(), "undefined"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(text_of(lib, v), want) << repr(v);
    // `string` with no argument formats undefined, and `show` adds the quotes.
    EXPECT_EQ(lib.show("string"), "\"undefined\"");
    EXPECT_TRUE(text_of(lib, lib.global("typeof")).starts_with("<callback 0x"));
    EXPECT_TRUE(text_of(lib, lib.fn(returns(I(1)))).starts_with("<closure 0x"));
    EXPECT_TRUE(text_of(lib, lib.global("pointer_null")).starts_with("<user_data 0x"));
}

// Nested strings are written without quotes. An array or struct reached a second time is written
// as a recursive marker, even when it is only shared and forms no cycle.
TEST(Format, ArraysAndStructs) {
    Lib lib;
    Value shared = lib.arr({I(1)});
    Value self_array = lib.arr({});
    self_array.as_array()->push(lib.cx, self_array);
    Value self_struct = lib.obj({{"a", I(1)}});
    self_struct.as_object()->set_field(lib.cx, vm::intern_string(lib.cx, "me"), self_struct);
    const std::pair<Value, std::string> cases[] = {
        {lib.arr({I(1), lib.str("a"), lib.arr({B(true)})}), "[1, a, [true]]"},
        {lib.arr({}), "[]"},
        {lib.obj({}), "{}"},
        {lib.obj({{"n", I(2)}}), "{ n: 2 }"},
        {lib.obj({{"a", I(1)}, {"b", lib.str("x")}}), "{ a: 1, b: x }"},
        {lib.arr({shared, shared}), "[[1], <recursive array>]"},
        {self_array, "[<recursive array>]"},
        {self_struct, "{ a: 1, me: <recursive object> }"},
        // Parents' fields are not written.
        {lib.obj({{"own", I(1)}}, lib.obj({{"inherited", I(2)}})), "{ own: 1 }"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(text_of(lib, v), want);
}

// A struct whose `toString` is callable is written as that call's result, including a `toString`
// it inherits. A `toString` that is not callable, returns something other than a string, or throws
// makes the whole call fail.
TEST(Format, ToString) {
    Lib lib;
    Value p = lib.obj({{"toString", lib.fn(returns(lib.str("P")))}});
    Value named = lib.obj({{"toString", lib.fn(this_name(lib))}, {"name", lib.str("Bob")}});
    Value inherits = lib.obj({}, named);
    const std::pair<Value, std::string> cases[] = {
        {p, "P"},
        {lib.arr({p, p}), "[P, P]"},  // a struct written by its toString is never marked visited
        {named, "Bob"},
        {inherits, "Bob"},
        {lib.obj({{"toString", I(5)}}), "error: type error, expected callback or closure, found integer"},
        {lib.obj({{"toString", U()}}), "error: type error, expected callback or closure, found undefined"},
        {lib.obj({{"toString", lib.fn({"push_stack_frame\nreturn"})}}), "error: type error, expected string, found undefined"},
        {lib.obj({{"toString", lib.fn(returns(I(3)))}}), "error: type error, expected string, found integer"},
        {lib.obj({{"toString", lib.fn({"load_constant r0 c0\nthrow r0", {lib.str("boom")}})}}), "error: script error: `boom`"},
        {lib.obj({{"toString", lib.global("typeof")}}), "undefined"},  // called with no arguments
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(text_of(lib, v), want);
}

TEST(Format, ToStringMayChangeWhatIsBeingWritten) {
    Lib lib;
    // toString stores 7 at this.target[0]; the array being written holds the struct itself.
    TestFunction scribble{R"(
        this r0
        get_field_const r1 r0 c0
        load_constant r2 c1
        load_constant r3 c2
        set_index r1 r2 r3
        load_constant r4 c3
        push_stack_frame
        stack_push_1 r4
        return
    )", {lib.str("target"), I(0), I(7), lib.str("S")}};
    Value s = lib.obj({{"toString", lib.fn(scribble)}});
    Value a = lib.arr({s, I(1)});
    // Links the struct back to the array being written, so writing `a` runs code that changes `a`.
    s.as_object()->set_field(lib.cx, vm::intern_string(lib.cx, "target"), a);
    // The array is written from its contents when writing began.
    EXPECT_EQ(text_of(lib, a), "[S, 1]");
    // The store did take effect, because `repr` after the write shows 7 at index 0.
    EXPECT_EQ(repr(a), "[7, 1]");
}

// 600 wraps go past the 512-level limit. 500 wraps around the innermost empty array make 501
// levels, so 501 brackets on each side.
TEST(Format, NestingLimit) {
    Lib lib;
    Value deep = lib.arr({});
    for (int i = 0; i < 600; ++i) deep = lib.arr({deep});
    EXPECT_EQ(text_of(lib, deep), "error: value nested more than 512 levels deep, cannot format it");
    Value ok = lib.arr({});
    for (int i = 0; i < 500; ++i) ok = lib.arr({ok});
    EXPECT_EQ(text_of(lib, ok), std::string(501, '[') + std::string(501, ']'));
}

// `value_to_string` called from the host returns a string pointer and leaves the thread idle.
TEST(Format, HostValueToString) {
    Lib lib;
    vm::String* s = vm::intern_string(lib.cx, "same");
    auto r = value_to_string(lib.cx, *lib.thread, Value::string(s));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, s);  // a string passes through without a copy
    r = value_to_string(lib.cx, *lib.thread, lib.arr({I(1), F(2.5)}));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->view(), "[1, 2.5]");
    EXPECT_TRUE(lib.thread->is_idle());
}

// The first argument is the template and `{n}` takes argument n + 1, with a missing argument
// written as undefined. Only digits are parsed, with an optional `+` and leading zeros allowed.
// `{}`, names, negatives, inner spaces and numbers past 64 bits stay literal, and stray braces are
// copied unchanged.
TEST(Format, Templates) {
    Lib lib;
    const std::pair<std::vector<Value>, std::string> cases[] = {
        {{lib.str("{0}+{1}={2}"), I(1), I(2)}, "1+2=undefined"},
        {{lib.str("{{0}}"), lib.str("x")}, "{x}"},
        {{lib.str("{} {a} {-1} {+0}"), I(7)}, "{} {a} {-1} 7"},
        {{lib.str("plain"), I(1), I(2)}, "plain"},
        {{lib.str("{0}")}, "undefined"},
        {{lib.str("{00}{0}{1}"), lib.str("a"), lib.arr({I(1)})}, "aa[1]"},
        {{lib.str("{18446744073709551616}{18446744073709551615}"), I(1)}, "{18446744073709551616}undefined"},
        {{lib.str("{ 0}{0 }{0"), I(1)}, "{ 0}{0 }{0"},
        {{lib.str("a}b{c"), I(1)}, "a}b{c"},
        {{lib.str("{0}"), lib.obj({{"toString", I(1)}})}, "error: type error, expected callback or closure, found integer"},
    };
    for (const auto& [args, want] : cases) {
        auto r = lib.call("string", args);
        EXPECT_EQ(r ? std::string(r->front().as_string()->view()) : "error: " + error_message(r.error()), want);
    }
}

// Writes the formatted text and a newline to stdout, returns nothing, and fails on the same
// placeholder errors as `string`.
TEST(Format, ShowDebugMessage) {
    Lib lib;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lib.show("show_debug_message", {lib.str("{0} and {1}"), lib.arr({I(1)}), lib.str("s")}), "");
    EXPECT_EQ(lib.show("show_debug_message", {lib.str("before {0} after"), lib.obj({{"toString", I(1)}})}),
              "error: type error, expected callback or closure, found integer");
    std::string out = ::testing::internal::GetCapturedStdout();
    // The text before a failing placeholder has been written already.
    EXPECT_EQ(out, "[1] and s\nbefore ");
    // The first argument must be a string, and a missing one is undefined.
    EXPECT_EQ(lib.show("show_debug_message", {I(5)}), "error: type error, expected string, found integer");
    EXPECT_EQ(lib.show("show_debug_message"), "error: type error, expected string, found undefined");
}
