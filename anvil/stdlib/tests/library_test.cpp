// The library set: registration order, read-only entries, the argument protocol and the shared
// operations every builtin states its arguments in.

#include <gtest/gtest.h>

#include <bit>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/builtins.hpp"
#include "anvil/vm/string.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

// Pins the layout of the library set: the first seven positions follow vm::kCoreBuiltinNames, the
// total is 156, and a sample of later names sits at fixed positions, so inserting or reordering a
// registration shows up here.
TEST(Library, RegistrationOrder) {
    Lib lib;
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(lib.magic->name_at(i)->view(), vm::kCoreBuiltinNames[i]);
    // ASSERT stops the test so the position checks below never run against a set of the wrong
    // size.
    ASSERT_EQ(lib.magic->size(), 156u);
    const std::pair<uint32_t, std::string_view> fixed[] = {
        {7, "pointer_null"},   {8, "gml_pragma"},      {33, "variable_global_exists"}, {34, "string_trim"},
        {54, "string_upper"},  {55, "NaN"},             {57, "pi"},                     {92, "is_nan"},
        {93, "array_create"},  {107, "buffer_fixed"},  {123, "buffer_text"},            {133, "buffer_peek"},
        {134, "json_parse"},   {136, "ds_list_create"}, {142, "ds_grid_create"},        {147, "ds_map_create"},
        {150, "ds_priority_create"}, {155, "ds_priority_delete_max"},
    };
    // A mismatch is reported with its position streamed after the check.
    for (auto [position, name] : fixed) EXPECT_EQ(lib.magic->name_at(position)->view(), name) << position;
    // Every entry, not only the sampled ones, must be read-only; the bound comes from size() so it
    // follows any change in the count.
    for (uint32_t i = 0; i < lib.magic->size(); ++i) EXPECT_TRUE(lib.magic->at(i)->read_only()) << i;
    // Building happens once per heap.
    EXPECT_EQ(stdlib_library(lib.cx), lib.magic);
}

// For one constant and one callback, a bytecode function tries set_magic on the entry's position
// and must fail with the read-only error; afterwards both globals still hold their callback and
// value.
TEST(Library, EntriesCannotBeAssigned) {
    Lib lib;
    for (std::string_view name : {"pi", "struct_get"}) {
        // The assembly is built as text: position(name) supplies the magic index spliced after
        // "m", and the brace list supplies constant c0.
        TestFunction assign{"load_constant r0 c0\nset_magic m" + std::to_string(lib.position(name)) +
                                " r0\npush_stack_frame\nreturn",
                            {I(1)}};
        EXPECT_EQ(lib.run_error_line(assign), "runtime error: cannot write to a read only magic value");
    }
    // Checked after the failed writes, so these show the entries were left unchanged.
    EXPECT_TRUE(lib.global("struct_get").is_callback());
    EXPECT_EQ(repr(lib.global("pi")), "3.141592653589793");
}

TEST(Library, FloatConstants) {
    Lib lib;
    // Compared through bit_cast so the exact bits are checked, NaN included, which == on doubles
    // cannot do because NaN never equals itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(lib.global("pi").as_float()), 0x400921fb54442d18u);
    EXPECT_EQ(std::bit_cast<uint64_t>(lib.global("NaN").as_float()), 0x7ff8000000000000u);
    EXPECT_EQ(std::bit_cast<uint64_t>(lib.global("infinity").as_float()), 0x7ff0000000000000u);
}

// Re-registering "typeof" as a float constant must keep the set's size and the name's index,
// replacing only the stored value.
TEST(Library, RegisteringAnExistingNameReplacesInPlace) {
    Lib lib;
    vm::MagicSet* set = build_stdlib(lib.cx);
    size_t size = set->size();
    // The result of find is dereferenced, so "typeof" must already be registered.
    uint32_t before = *set->find(vm::intern_string(lib.cx, "typeof"));
    register_float_constant(*set, lib.cx, "typeof", 2.5);
    EXPECT_EQ(set->size(), size);
    EXPECT_EQ(*set->find(vm::intern_string(lib.cx, "typeof")), before);
    EXPECT_EQ(set->at(before)->get(lib.cx)->as_float(), 2.5);
}

// is_ptr accepts pointer_null, typeof names it "ptr", and an empty object is not taken for a
// pointer.
TEST(Library, PointerNull) {
    Lib lib;
    Value p = lib.global("pointer_null");
    EXPECT_EQ(lib.show("is_ptr", {p}), "true");
    EXPECT_EQ(lib.show("typeof", {p}), "\"ptr\"");
    EXPECT_EQ(lib.show("is_ptr", {lib.obj({})}), "false");
}

// A missing argument reads as undefined (is_string gives false, struct_get a type error) and
// surplus arguments are ignored. string_copy truncates float arguments toward zero before its
// usize check, so 2.9 becomes 2 and -0.5 becomes 0, while the integer -1 is rejected. method_call
// takes the callee's arguments from the array, so the count is 2, not 4.
TEST(ArgumentProtocol, MissingAndSurplusArguments) {
    Lib lib;
    const std::pair<std::string, std::string> cases[] = {
        {lib.show("is_string"), "false"},
        {lib.show("is_string", {lib.str("a"), I(1), I(2)}), "true"},
        {lib.show("struct_get"), "error: type error, expected Object, found undefined"},
        {lib.show("string_copy", {lib.str("hello"), I(-1), I(1)}), "error: type error, expected usize, found integer out of range"},
        {lib.show("string_copy", {lib.str("hello"), F(2.9), F(-0.5)}), "\"\""},
        {lib.show("string_copy", {lib.str("hello"), F(2.9), I(2)}), "\"el\""},
        {lib.show("method_call", {lib.fn({"argument_count r0\npush_stack_frame\nstack_push_1 r0\nreturn"}),
                                  lib.arr({I(1), I(2)}), U(), U()}),
         "2"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A native callback that calls a builtin with junk below its window and checks the stack after.
TEST(ArgumentProtocol, FailureLeavesTheWindowEmpty) {
    Lib lib;
    // The lambda captures nothing, so the position reaches it through a static set just before.
    static uint32_t struct_get_position;
    struct_get_position = lib.position("struct_get");
    lib.add_callback("probe", [](vm::Context& cx, vm::Execution& ex) -> Result<void, vm::VmError> {
        vm::Thread& th = ex.thread();
        // bottom marks where the call's argument window starts; the two values pushed next are its
        // arguments.
        const size_t bottom = th.stack.size();
        th.stack.push_back(Value::integer(5));  // not an object: the conversion fails
        th.stack.push_back(Value::integer(6));
        Value builtin = *stdlib_library(cx)->at(struct_get_position)->get(cx);
        auto r = th.call(cx, builtin, bottom);
        // The result packs both facts: values left above bottom, plus 100 if the call succeeded,
        // so a display of 0 means it failed and left the window empty.
        ex.set_result(Value::integer(int64_t(th.stack.size() - bottom) + (r ? 100 : 0)));
        return {};
    });
    // The script loads the probe from its magic slot and calls it; the probe's result is what
    // run_display shows.
    TestFunction probe{"get_magic r0 m" + std::to_string(lib.position("probe")) +
                       "\npush_stack_frame\ncall false r0 r0\nreturn"};
    EXPECT_EQ(lib.run_display(probe), "0");
}

// Each pair is checked in both orders, so values_equal must be symmetric. Integers, floats and
// bools compare by number, 0.0 equals -0.0, and NaN equals nothing. A number never equals a
// string, strings compare by content, and arrays compare by identity.
TEST(SharedOperations, ValuesEqual) {
    Lib lib;
    Value a = lib.arr({}), s = lib.str("1");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2^53+1 against 9007199254740992.0 is false, so the integer is not rounded to a double for
    // the comparison.
    const std::tuple<Value, Value, bool> cases[] = {
        {U(), U(), true},       {U(), B(false), false},  {I(1), F(1.0), true},  {B(true), I(1), true},
        {B(true), F(1.0), true}, {F(0.0), F(-0.0), true}, {F(nan), F(nan), false}, {I(1), s, false},
        {s, lib.str("1"), true}, {a, a, true},            {a, lib.arr({}), false},
        // Beyond 2^53 the float is truncated and saturated to the integer range.
        {I(INT64_MAX), F(9223372036854775808.0), true},
        {I(INT64_MAX), F(std::numeric_limits<double>::infinity()), false},
        {I((int64_t(1) << 53) + 1), F(9007199254740992.0), false},
    };
    for (const auto& [x, y, want] : cases) {
        EXPECT_EQ(values_equal(x, y), want) << repr(x) << " " << repr(y);
        EXPECT_EQ(values_equal(y, x), want) << repr(y) << " " << repr(x);
    }
}

// Integral floats print without a fraction (2.0 gives "2") and true gives "true". Arrays and
// undefined have no key, which struct_get reports as "key not coercible to string".
TEST(SharedOperations, KeyToString) {
    Lib lib;
    auto key = [&](const Value& v) {
        auto k = key_to_string(lib.cx, v);
        // An empty result means no string form, shown as "nothing".
        return k ? std::string((*k)->view()) : std::string("nothing");
    };
    EXPECT_EQ(key(F(1.5)), "1.5");
    EXPECT_EQ(key(F(2.0)), "2");
    EXPECT_EQ(key(B(true)), "true");
    EXPECT_EQ(key(I(-3)), "-3");
    EXPECT_EQ(key(lib.arr({})), "nothing");
    EXPECT_EQ(key(U()), "nothing");
    EXPECT_EQ(lib.show("struct_get", {lib.obj({}), lib.arr({})}), "error: key not coercible to string");
}

// Strings parse strictly as an optional sign and digits, with no spaces, decimal point or empty
// text, and overflow is reported by direction. In "99999999999999999999x" the overflow is reported
// rather than the bad character. Floats truncate toward zero and saturate (1e300 gives INT64_MAX),
// true gives 1, and objects and userdata are type errors.
TEST(SharedOperations, ValueToInt64) {
    Lib lib;
    const std::pair<Value, std::string> cases[] = {
        {lib.str("+12"), "12"},
        {lib.str("-9223372036854775808"), "-9223372036854775808"},
        {lib.str(" 1"), "error: invalid digit found in string"},
        {lib.str(""), "error: cannot parse integer from empty string"},
        {lib.str("-"), "error: invalid digit found in string"},
        {lib.str("9223372036854775808"), "error: number too large to fit in target type"},
        {lib.str("-9223372036854775809"), "error: number too small to fit in target type"},
        {lib.str("99999999999999999999x"), "error: number too large to fit in target type"},
        {lib.str("1.5"), "error: invalid digit found in string"},
        {F(1e300), "9223372036854775807"},
        {F(3.9), "3"},
        {F(-3.9), "-3"},
        {B(true), "1"},
        {lib.obj({}), "error: type error, expected number or string, found object"},
        {lib.global("pointer_null"), "error: type error, expected number or string, found userdata"},
    };
    // The input's repr is attached so a failure names it.
    for (const auto& [v, want] : cases) EXPECT_EQ(lib.show("int64", {v}), want) << repr(v);
}

// Over length 5: no offset means 0, and a negative offset counts from the end (-2 starts at 3). No
// count runs to the end and shows as -1 in errors. A negative count walks backward (3 with -2
// yields 3, 2). Any range reaching outside the array is an error quoting offset and count.
TEST(SharedOperations, ArrayRange) {
    auto range = [](std::optional<int64_t> offset, std::optional<int64_t> count) {
        auto r = array_range(5, offset, count);
        if (!r) return r.error().message();
        std::string s;
        for (uint64_t k = 0; k < r->size(); ++k) {
            if (!s.empty()) s += ' ';
            // A backward range lists from end - 1 downward, a forward one from start upward.
            s += std::to_string(r->backward ? r->end - 1 - k : r->start + k);
        }
        return "[" + s + "]";
    };
    EXPECT_EQ(range({}, {}), "[0 1 2 3 4]");
    EXPECT_EQ(range(-2, {}), "[3 4]");
    EXPECT_EQ(range(-6, {}), "index -6 out of range of array with length 5");
    EXPECT_EQ(range(1, 5), "index 1 and count 5 out of range of array with length 5");
    EXPECT_EQ(range(3, -2), "[3 2]");
    EXPECT_EQ(range(1, -3), "index 1 and count -3 out of range of array with length 5");
    EXPECT_EQ(range(5, 0), "[]");
    EXPECT_EQ(range(6, {}), "index 6 and count -1 out of range of array with length 5");
    // offset + count would overflow int64 here, yet the call must still report the range error.
    EXPECT_EQ(range(INT64_MAX, 1), "index 9223372036854775807 and count 1 out of range of array with length 5");
}

// string_trim's second argument must be an array of strings; a non-string element or a non-array
// is a type error naming what was found.
TEST(SharedOperations, StringsFromArray) {
    Lib lib;
    EXPECT_EQ(lib.show("string_trim", {lib.str("ab"), lib.arr({lib.str("a"), I(1)})}),
              "error: type error, expected string, found integer");
    EXPECT_EQ(lib.show("string_trim", {lib.str("ab"), I(5)}), "error: type error, expected array, found integer");
}
