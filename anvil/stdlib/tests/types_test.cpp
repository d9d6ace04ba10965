// Type tests and conversions, struct and global reflection, indirect calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/builtins.hpp"
#include "anvil/vm/object.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {

// Built once and shared by the tests below; it returns every argument it receives.
const TestFunction kEcho = echo_function();

// Returns its own `this`, which shows which receiver the call gave it.
const TestFunction kReturnThis{"this r0\npush_stack_frame\nstack_push_1 r0\nreturn"};

}  // namespace

// `typeof` tells integers ("int64") apart from floats ("number"). Closures and builtins both
// report "method", since `global("typeof")` is itself a builtin. `pointer_null` is userdata and
// reports "ptr", and no argument at all reads as undefined.
TEST(Types, TypeofAndTests) {
    Lib lib;
    Value method = lib.fn(kEcho);
    const std::pair<std::vector<Value>, std::string> typeof_cases[] = {
        {{I(1)}, "int64"},   {{F(1.5)}, "number"},          {{B(true)}, "bool"},     {{lib.str("")}, "string"},
        {{lib.obj({})}, "struct"}, {{lib.arr({})}, "array"}, {{method}, "method"},   {{lib.global("typeof")}, "method"},
        {{}, "undefined"},   {{lib.global("pointer_null")}, "ptr"},
    };
    for (const auto& [args, want] : typeof_cases) EXPECT_EQ(lib.show("typeof", args), "\"" + want + "\"");

    // Booleans count as numeric while numeric text does not. `is_real` holds for integers too, and
    // `is_int64` fails for the float 5.0.
    const std::tuple<std::string_view, Value, bool> tests[] = {
        {"is_numeric", B(true), true}, {"is_numeric", lib.str("1"), false}, {"is_real", I(5), true},
        {"is_real", B(true), false},   {"is_int64", F(5.0), false},        {"is_int64", I(5), true},
        {"is_struct", lib.obj({}), true}, {"is_array", lib.arr({}), true}, {"is_array", lib.obj({}), false},
    };
    for (const auto& [name, v, want] : tests) EXPECT_EQ(lib.show(name, {v}), want ? "true" : "false") << name;
}

// `bool` is false at 0.5 and true at 0.51, false for -1 and NaN, and true for the empty string.
// `real` accepts ".5", "5." and "INF" in any case. It rejects a leading space, a lone "." and an
// exponent with no digits. "1e400" overflows to Infinity and "1e-400" underflows to 0.0.
// `gml_pragma` leaves no results, so its text is empty.
TEST(Types, Conversions) {
    Lib lib;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::tuple<std::string_view, std::vector<Value>, std::string> cases[] = {
        {"bool", {lib.str("")}, "true"},
        {"bool", {F(0.5)}, "false"},
        {"bool", {F(0.51)}, "true"},
        {"bool", {I(-1)}, "false"},
        {"bool", {F(nan)}, "false"},
        {"bool", {}, "false"},
        {"int64", {lib.str("12")}, "12"},
        {"real", {lib.str("1e3")}, "1000.0"},
        {"real", {lib.str(".5")}, "0.5"},
        {"real", {lib.str("5.")}, "5.0"},
        {"real", {lib.str("-2.5E-1")}, "-0.25"},
        {"real", {lib.str("INF")}, "Infinity"},
        {"real", {lib.str("-infinity")}, "-Infinity"},
        {"real", {lib.str("nan")}, "NaN"},
        {"real", {lib.str("1e400")}, "Infinity"},
        {"real", {lib.str("1e-400")}, "0.0"},
        {"real", {I(3)}, "3.0"},
        {"real", {B(true)}, "1.0"},
        {"real", {lib.str("abc")}, "error: type error, expected value coercible to float, found string"},
        {"real", {lib.str(" 1")}, "error: type error, expected value coercible to float, found string"},
        {"real", {lib.str(".")}, "error: type error, expected value coercible to float, found string"},
        {"real", {lib.str("1e")}, "error: type error, expected value coercible to float, found string"},
        {"real", {}, "error: type error, expected value coercible to float, found undefined"},
        {"real", {lib.global("pointer_null")}, "error: type error, expected value coercible to float, found userdata"},
        {"gml_pragma", {I(1), lib.str("x")}, ""},
    };
    for (const auto& [name, args, want] : cases) EXPECT_EQ(lib.show(name, args), want) << name;
}

// The rows run in order on the same `child`, so each one sees the edits made by the rows before
// it.
TEST(Types, Structs) {
    Lib lib;
    Value parent = lib.obj({{"inherited", I(1)}});
    // Keys given as numbers are turned into text: 5 finds "5", and 2.0 finds "2".
    Value child = lib.obj({{"own", I(2)}, {"5", lib.str("five")}, {"2", lib.str("two")}}, parent);
    const std::tuple<std::string_view, std::vector<Value>, std::string> cases[] = {
        {"struct_get", {child, lib.str("own")}, "2"},
        {"struct_get", {child, I(5)}, "\"five\""},
        {"struct_get", {child, F(2.0)}, "\"two\""},
        {"struct_get", {child, lib.str("inherited")}, "1"},
        {"struct_get", {child, lib.str("missing")}, "undefined"},
        {"struct_get", {child, U()}, "error: key not coercible to string"},
        {"struct_get", {lib.arr({}), lib.str("a")}, "error: type error, expected Object, found array"},
        {"struct_exists", {child, lib.str("inherited")}, "true"},
        {"struct_exists", {child, lib.str("missing")}, "false"},
        {"struct_get_names", {child}, "[\"own\", \"5\", \"2\"]"},
        {"struct_names_count", {child}, "3"},
        {"struct_remove", {child, lib.str("inherited")}, ""},
        {"struct_get", {child, lib.str("inherited")}, "1"},
        {"struct_remove", {child, lib.str("missing")}, ""},
        {"struct_set", {child, lib.str("inherited"), I(9)}, ""},
        {"struct_get", {child, lib.str("inherited")}, "9"},
        {"struct_get", {parent, lib.str("inherited")}, "1"},
        {"struct_remove", {child, lib.str("own")}, ""},
        {"struct_get_names", {child}, "[\"5\", \"2\", \"inherited\"]"},
    };
    // Removing "inherited" from the child leaves it readable through the parent. Setting it then
    // creates the child's own field (9) and leaves the parent's value at 1. Names and the count
    // cover only the child's own fields, in insertion order, so after "own" is removed the newly
    // set "inherited" comes last.
    for (const auto& [name, args, want] : cases) EXPECT_EQ(lib.show(name, args), want) << name;
    // A stored undefined exists.
    EXPECT_EQ(lib.show("struct_set", {child, lib.str("u"), U()}), "");
    // The field was stored with undefined, and it still reports as existing.
    EXPECT_EQ(lib.show("struct_exists", {child, lib.str("u")}), "true");
}

// The globals live in the fixture's context, so a set is seen by the later calls in the same test.
TEST(Types, Globals) {
    Lib lib;
    EXPECT_EQ(lib.show("variable_global_exists", {lib.str("score")}), "false");
    EXPECT_EQ(lib.show("variable_global_set", {lib.str("score"), I(10)}), "");
    EXPECT_EQ(lib.show("variable_global_get", {lib.str("score")}), "10");
    EXPECT_EQ(lib.show("variable_global_exists", {lib.str("score")}), "true");
    EXPECT_EQ(lib.show("variable_global_get", {lib.str("nothing")}), "undefined");
    // An array is not a usable key, so the set fails before any global is touched.
    EXPECT_EQ(lib.show("variable_global_set", {lib.arr({}), I(1)}), "error: key not coercible to string");
}

TEST(Types, Calls) {
    Lib lib;
    Value echo = lib.fn(kEcho);
    Value a = lib.arr({I(10), I(20), I(30)});
    // On [10, 20, 30], offset 1 passes 20 and 30. Offset 2 with count -2 walks backward and passes
    // 30 then 20. Offset -4 lies out of range. With no array the function gets no arguments at
    // all. A missing function, or one of the wrong type, is a type error.
    const std::pair<std::string, std::string> cases[] = {
        {lib.show("script_execute"), "error: type error, expected callback or closure, found undefined"},
        {lib.show("script_execute", {I(3)}), "error: type error, expected callback or closure, found integer"},
        {lib.show("script_execute", {echo, I(1), I(2)}), "1 2"},
        {lib.show("script_execute", {lib.global("typeof"), I(1)}), "\"int64\""},
        {lib.show("method_call", {echo, a, I(1)}), "20 30"},
        {lib.show("method_call", {echo, a, I(2), I(-2)}), "30 20"},
        {lib.show("method_call", {echo, a, I(-4)}), "error: index -4 out of range of array with length 3"},
        {lib.show("method_call", {echo}), ""},
        {lib.show("method_call", {echo, I(1)}), "error: type error, expected Array, found integer"},
        {lib.show("script_execute_ext", {echo, a, I(0), I(2)}), "10 20"},
        {lib.show("array_concat", {lib.arr({I(1)}), lib.arr({I(2), I(3)}), lib.arr({})}), "[1, 2, 3]"},
        {lib.show("array_concat", {lib.arr({I(1)}), I(2)}), "error: type error, expected Array, found integer"},
        {lib.show("array_concat"), "[]"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Types, CallsBindThis) {
    Lib lib;
    Value self = lib.obj({{"name", lib.str("me")}});
    // `rebind_this` gives the echo-this closure `self` as its bound receiver.
    Value bound = lib.pin(vm::rebind_this(lib.cx, lib.fn(kReturnThis), self));
    // `method_call` keeps the bound `this`; `script_execute` and `script_execute_ext` drop it, so
    // the callee sees the caller's `this` (the global object here).
    EXPECT_EQ(lib.show("method_call", {bound}), "{name: \"me\"}");
    auto r = lib.call("script_execute", {bound});
    ASSERT_TRUE(r);
    // `script_execute` drops the bound receiver, so the callee sees the caller's `this`, which
    // here is the globals object.
    EXPECT_TRUE(r->front().identical(Value::object(lib.cx.globals_ptr())));
    r = lib.call("script_execute_ext", {bound});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->front().identical(Value::object(lib.cx.globals_ptr())));
}

TEST(Types, CalleeFailureIsTheCallError) {
    Lib lib;
    // The thrown string becomes the call's error, and its message quotes it.
    Value thrower = lib.fn({"load_constant r0 c0\nthrow r0", {lib.str("boom")}});
    auto r = lib.call("script_execute", {thrower});
    ASSERT_FALSE(r);
    std::string text = r.error().to_string();
    EXPECT_EQ(error_message(r.error()), "script error: `boom`") << text;
    // The script frames of the failed call are kept: the thrower, the builtin and the caller.
    EXPECT_NE(text.find("<callback 0x"), std::string::npos) << text;
}

TEST(Types, DebugGetCallstack) {
    Lib lib;
    // A limit of 0 gives an empty list, and a limit of 100 is larger than the frame count, so
    // every frame is returned.
    EXPECT_EQ(lib.show("debug_get_callstack", {I(0)}), "[]");
    auto r = lib.call("debug_get_callstack", {I(100)});
    ASSERT_TRUE(r);
    std::string frames = repr(r->front());
    // The builtin's own frame, then the calling script at its call instruction.
    std::string code = call_magic(lib.position("debug_get_callstack")).code;
    // Counts the newlines before the "call false" instruction of the calling script to get its
    // 1-based line, which matches the location the builtin prints.
    size_t call_line = size_t(std::count(code.begin(), code.begin() + ptrdiff_t(code.find("call false")), '\n')) + 1;
    EXPECT_TRUE(frames.starts_with("[\"<callback 0x")) << frames;
    EXPECT_TRUE(frames.ends_with(", \"test.gml:" + std::to_string(call_line) + "\"]")) << frames;
    // A limit of 1 keeps only the builtin's own frame, so the array text holds no separating
    // comma.
    EXPECT_EQ(lib.show("debug_get_callstack", {I(1)}).find(','), std::string::npos);
    // A negative limit does not fit an unsigned size and is refused.
    EXPECT_EQ(lib.show("debug_get_callstack", {I(-1)}), "error: type error, expected usize, found integer out of range");
}
