// The array builtins, the library's value order and sorting.

#include <gtest/gtest.h>

#include <limits>

#include "anvil/stdlib/array.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/object.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {

// A function of (x, y) returning `op` applied to them.
TestFunction binary(std::string_view op) {
    // Constants c0 and c1 are the argument indices 0 and 1 that fixed_argument reads, so r0 is x
    // and r1 is y; r2 is pushed as the only return value. With "sub" this gives x - y, which sorts
    // in ascending order.
    return {"fixed_argument r0 c0\nfixed_argument r1 c1\n" + std::string(op) +
                " r2 r0 r1\npush_stack_frame\nstack_push_1 r2\nreturn",
            {I(0), I(1)}};
}


// Returns its first argument and counts its calls in the global `calls`.
TestFunction counting_identity(Lib& lib) {
    // Reads the global `calls`, adds one and stores it back before returning argument 0 (constant
    // c1). The global must already hold an integer, so each test sets it to 0 before a run.
    return {R"(
        globals r2
        get_field_const r3 r2 c0
        increment r3 r3
        set_field_const r2 c0 r3
        fixed_argument r0 c1
        push_stack_frame
        stack_push_1 r0
        return
    )", {lib.str("calls"), I(0)}};
}

}  // namespace

// array_insert past the end pads with undefined: inserting at 5 into [1, 2, 3] fills indices 3 and
// 4 with undefined and puts 9 at 5. A negative count deletes backwards: index 5 with count -2
// removes indices 4 and 5. Index -1 counts from the end.
TEST(Arrays, CreateResizeInsertDelete) {
    Lib lib;
    Value square = lib.fn({"fixed_argument r0 c0\nmult r1 r0 r0\npush_stack_frame\nstack_push_1 r1\nreturn", {I(0)}});
    // These are lambdas because every in-place builtin mutates its array, so each case needs a new
    // one.
    auto a = [&] { return lib.arr({I(1), I(2), I(3)}); };
    auto six = [&] { return lib.arr({I(0), I(1), I(2), I(3), I(4), I(5)}); };
    // Each case: a builtin applied to a fresh array, then the array.
    const std::tuple<std::string_view, std::vector<Value>, std::string> in_place[] = {
        {"array_insert", {a(), I(1), I(9)}, "[1, 9, 2, 3]"},
        {"array_insert", {a(), I(3), I(9)}, "[1, 2, 3, 9]"},
        {"array_insert", {a(), I(5), I(9)}, "[1, 2, 3, undefined, undefined, 9]"},
        {"array_insert", {a(), I(1)}, "[1, undefined, 2, 3]"},
        {"array_delete", {six(), I(1), I(2)}, "[0, 3, 4, 5]"},
        {"array_delete", {six(), I(5), I(-2)}, "[0, 1, 2, 3]"},
        {"array_delete", {six(), I(-1), I(1)}, "[0, 1, 2, 3, 4]"},
        {"array_resize", {a(), I(1)}, "[1]"},
        {"array_resize", {lib.arr({I(1)}), I(3)}, "[1, undefined, undefined]"},
        {"array_push", {a()}, "[1, 2, 3]"},
        {"array_push", {a(), I(4), lib.str("x")}, "[1, 2, 3, 4, \"x\"]"},
    };
    // A builtin that returns nothing shows as "". The array is then checked through args[0], which
    // still refers to the mutated array.
    for (const auto& [name, args, want] : in_place) {
        EXPECT_EQ(lib.show(name, args), "") << name;
        EXPECT_EQ(repr(args[0]), want) << name;
    }
    // The array length limit is 134217728. A negative length fails the usize conversion before
    // that check runs. array_insert at index 2^31 reports the length it would produce, 2^31 + 1.
    // array_create_ext passes each index to the callback, so square gives 0, 1, 4. A callback that
    // returns nothing yields undefined, and a throw surfaces as a script error.
    const std::tuple<std::string_view, std::vector<Value>, std::string> results[] = {
        {"array_create", {I(3)}, "[undefined, undefined, undefined]"},
        {"array_create", {I(2), I(7)}, "[7, 7]"},
        {"array_create", {I(0)}, "[]"},
        {"array_create", {I(-1)}, "error: type error, expected usize, found integer out of range"},
        {"array_create", {I(int64_t(1) << 40)}, "error: array length 1099511627776 is beyond the limit of 134217728"},
        {"array_create_ext", {I(3), square}, "[0, 1, 4]"},
        {"array_create_ext", {I(3), lib.fn({"push_stack_frame\nreturn"})}, "[undefined, undefined, undefined]"},
        {"array_create_ext", {I(2), lib.fn({"load_constant r0 c0\nthrow r0", {lib.str("no")}})}, "error: script error: `no`"},
        {"array_length", {a()}, "3"},
        {"array_length", {}, "error: type error, expected Array, found undefined"},
        {"array_pop", {lib.arr({})}, "undefined"},
        {"array_pop", {a()}, "3"},
        {"array_delete", {six(), I(4), I(5)}, "error: index 4 and count 5 out of range of array with length 6"},
        {"array_resize", {a(), I(-1)}, "error: type error, expected usize, found integer out of range"},
        {"array_resize", {a(), I(int64_t(1) << 31)}, "error: array length 2147483648 is beyond the limit of 134217728"},
        {"array_insert", {a(), I(int64_t(1) << 31), I(0)}, "error: array length 2147483649 is beyond the limit of 134217728"},
    };
    for (const auto& [name, args, want] : results) EXPECT_EQ(lib.show(name, args), want) << name;
}

// A negative count searches backwards, so start 2 with count -3 finds the 5 at index 2. A string
// "1" never equals 1, but 1.0 and true do. Start 4 on a length-3 array is out of range.
TEST(Arrays, Searches) {
    Lib lib;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Value fives = lib.arr({I(5), I(6), I(5)});
    const std::tuple<std::string_view, std::vector<Value>, std::string> cases[] = {
        {"array_get_index", {fives, I(5)}, "0"},
        {"array_get_index", {fives, I(5), I(2), I(-3)}, "2"},
        {"array_get_index", {fives, I(7)}, "-1"},
        {"array_get_index", {lib.arr({I(1), I(2)}), lib.str("1")}, "-1"},
        {"array_get_index", {lib.arr({F(1.0), I(2)}), I(1)}, "0"},
        {"array_get_index", {lib.arr({B(true)}), I(1)}, "0"},
        {"array_get_index", {fives, I(5), I(4)}, "error: index 4 and count -1 out of range of array with length 3"},
        {"array_contains", {lib.arr({F(nan)}), F(nan)}, "false"},
        {"array_contains", {lib.arr({U()}), U()}, "true"},
        {"array_contains", {fives, I(6), I(2), I(-3)}, "true"},
        {"array_contains", {fives, I(6), I(2)}, "false"},
    };
    for (const auto& [name, args, want] : cases) EXPECT_EQ(lib.show(name, args), want) << name;
}

TEST(Arrays, Copy) {
    Lib lib;
    Value dest = lib.arr({});
    // Copying to index 2 of an empty array pads indices 0 and 1 with undefined.
    EXPECT_EQ(lib.show("array_copy", {dest, I(2), lib.arr({I(7), I(8), I(9)}), I(0), I(3)}), "");
    EXPECT_EQ(repr(dest), "[undefined, undefined, 7, 8, 9]");
    Value d = lib.arr({I(0), I(0), I(0)});
    // Source index 2 with count -3 reads backwards, so 9, 8, 7 land at indices 0, 1, 2.
    EXPECT_EQ(lib.show("array_copy", {d, I(0), lib.arr({I(7), I(8), I(9)}), I(2), I(-3)}), "");
    EXPECT_EQ(repr(d), "[9, 8, 7]");
    EXPECT_EQ(lib.show("array_copy", {d, I(-1), lib.arr({I(1)}), I(0), I(1)}), "");
    EXPECT_EQ(repr(d), "[9, 8, 1]");
    EXPECT_EQ(lib.show("array_copy", {d, I(0), lib.arr({I(1), I(2), I(3)}), I(0), I(4)}),
              "error: index 0 and count 4 out of range of array with length 3");
    EXPECT_EQ(lib.show("array_copy", {d, I(-5), lib.arr({I(1)}), I(0), I(1)}),
              "error: index -5 out of range of array with length 3");
    EXPECT_EQ(repr(d), "[9, 8, 1]");
    // Within one array, later reads see earlier writes.
    Value same = lib.arr({I(1), I(2), I(3), I(4)});
    // The copy goes element by element, front to back. Destination 1 gets source 0 (1), then
    // destination 2 gets source 1, which now holds 1, and so on, giving all ones.
    EXPECT_EQ(lib.show("array_copy", {same, I(1), same, I(0), I(3)}), "");
    EXPECT_EQ(repr(same), "[1, 1, 1, 1]");
}

TEST(Arrays, MapAndAny) {
    Lib lib;
    Value times_ten = lib.fn({"fixed_argument r0 c0\nload_constant r1 c1\nmult r2 r0 r1\npush_stack_frame\nstack_push_1 r2\nreturn",
                              {I(0), I(10)}});
    EXPECT_EQ(lib.show("array_map", {lib.arr({I(1), I(2), I(3)}), times_ten}), "[10, 20, 30]");
    // A start offset of 2 leaves the first two result slots undefined, and a count of 0 gives an
    // empty result.
    EXPECT_EQ(lib.show("array_map", {lib.arr({I(1), I(2), I(3), I(4)}), times_ten, I(2)}), "[undefined, undefined, 30, 40]");
    EXPECT_EQ(lib.show("array_map", {lib.arr({I(1)}), times_ten, I(0), I(0)}), "[]");
    EXPECT_EQ(lib.show("array_map", {lib.arr({I(1)}), I(1)}), "error: type error, expected callback or closure, found integer");

    Value counter = lib.fn(counting_identity(lib));
    vm::String* calls = vm::intern_string(lib.cx, "calls");
    auto calls_made = [&] { return lib.cx.globals().get_field(calls)->as_integer(); };
    lib.cx.globals().set_field(lib.cx, calls, I(0));
    // array_any stops at the first truthy result, so [0, 0, 1, 1] makes three calls, and an empty
    // array makes none.
    EXPECT_EQ(lib.show("array_any", {lib.arr({I(0), I(0), I(1), I(1)}), counter}), "true");
    EXPECT_EQ(calls_made(), 3);
    lib.cx.globals().set_field(lib.cx, calls, I(0));
    EXPECT_EQ(lib.show("array_any", {lib.arr({}), counter}), "false");
    EXPECT_EQ(calls_made(), 0);
    // An empty string counts as truthy, but a real 0.5 does not.
    EXPECT_EQ(lib.show("array_any", {lib.arr({I(0)}), lib.fn(returns(lib.str("")))}), "true");
    EXPECT_EQ(lib.show("array_any", {lib.arr({I(0)}), lib.fn(returns(F(0.5)))}), "false");
}

// Strings come first, in byte order ("B" before "a", and a prefix before its extensions). Numbers
// follow, with -NaN below -inf and -0.0 below 0.0. true ranks as 1, +NaN comes above inf, and
// undefined is last. Arrays fall between numbers and undefined.
TEST(Arrays, ValueOrder) {
    Lib lib;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Value a = lib.arr({}), o = lib.obj({});
    // Each row strictly before the next.
    const Value ordered[] = {lib.str("B"), lib.str("a"), lib.str("b"), lib.str("ba"), F(-nan), F(-inf), I(-1),
                             F(-0.0), F(0.0), F(0.5), B(true), I(2), F(inf), F(nan), U()};
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(value_order(ordered[i], ordered[i + 1]), 0) << repr(ordered[i]) << " " << repr(ordered[i + 1]);
        EXPECT_GT(value_order(ordered[i + 1], ordered[i]), 0);
    }
    EXPECT_EQ(value_order(I(1), F(1.0)), 0);
    EXPECT_EQ(value_order(I(1), B(true)), 0);
    EXPECT_NE(value_order(a, o), 0);
    EXPECT_LT(value_order(F(inf), a), 0);
    EXPECT_LT(value_order(a, U()), 0);
}

TEST(Arrays, Sort) {
    Lib lib;
    // Returns the error text if the sort fails, otherwise the array as sorted in place.
    auto sorted = [&](std::vector<Value> values, std::vector<Value> mode) {
        Value array = lib.arr(std::move(values));
        std::vector<Value> args = {array};
        args.insert(args.end(), mode.begin(), mode.end());
        std::string r = lib.show("array_sort", args);
        return r.empty() ? repr(array) : r;
    };
    auto three = [&] { return std::vector<Value>{I(3), I(1), I(2)}; };
    EXPECT_EQ(sorted(three(), {}), "[1, 2, 3]");
    // A truthy mode sorts ascending. false, 0 and NaN sort descending, and a non-empty string
    // counts as truthy.
    EXPECT_EQ(sorted(three(), {B(true)}), "[1, 2, 3]");
    EXPECT_EQ(sorted(three(), {B(false)}), "[3, 2, 1]");
    EXPECT_EQ(sorted(three(), {I(0)}), "[3, 2, 1]");
    EXPECT_EQ(sorted(three(), {F(std::numeric_limits<double>::quiet_NaN())}), "[3, 2, 1]");
    EXPECT_EQ(sorted(three(), {lib.str("x")}), "[1, 2, 3]");
    EXPECT_EQ(sorted({lib.str("b"), I(10), U(), lib.str("B"), I(2), lib.str("a")}, {}),
              "[\"B\", \"a\", \"b\", 2, 10, undefined]");
    // Strings compare as text, so "10" comes before "9".
    EXPECT_EQ(sorted({lib.str("10"), lib.str("9")}, {}), "[\"10\", \"9\"]");
    EXPECT_EQ(sorted(three(), {lib.fn(binary("sub"))}), "[1, 2, 3]");
    Value descending = lib.fn({"fixed_argument r0 c0\nfixed_argument r1 c1\nsub r2 r1 r0\npush_stack_frame\nstack_push_1 r2\nreturn",
                               {I(0), I(1)}});
    EXPECT_EQ(sorted({I(5), I(1), I(4), I(2), I(3)}, {descending}), "[5, 4, 3, 2, 1]");
    // A comparator must return a number that is not NaN.
    EXPECT_EQ(sorted(three(), {lib.fn(returns(lib.str("x")))}), "error: type error, expected f64, found string");
    EXPECT_EQ(sorted(three(), {lib.fn(returns(F(std::numeric_limits<double>::quiet_NaN())))}),
              "error: numeric value returned by comparator is NaN");
    Value thrower = lib.fn({"load_constant r0 c0\nthrow r0", {lib.str("never")}});
    // With zero or one element the comparator is never called, so the throwing one does no harm
    // there.
    EXPECT_EQ(sorted({I(1)}, {thrower}), "[1]");
    EXPECT_EQ(sorted({}, {thrower}), "[]");
    EXPECT_EQ(sorted(three(), {thrower}), "error: script error: `never`");
}

TEST(Arrays, SortFailureLeavesAPermutation) {
    Lib lib;
    // Fails on its fifth call: the array is left a permutation of what it held.
    Value array = lib.arr({I(5), I(3), I(9), I(1), I(7), I(2), I(8)});
    // Counts calls in `calls`. While the count is below 5 it returns x - y; on the fifth call it
    // throws the count, which shows as `5`.
    TestFunction fail_late{R"(
        globals r2
        get_field_const r3 r2 c0
        increment r3 r3
        set_field_const r2 c0 r3
        load_constant r4 c1
        jump_if_less @ok r3 r4
        throw r3
      ok:
        fixed_argument r0 c2
        fixed_argument r1 c3
        sub r5 r0 r1
        push_stack_frame
        stack_push_1 r5
        return
    )", {lib.str("calls"), I(5), I(0), I(1)}};
    lib.cx.globals().set_field(lib.cx, vm::intern_string(lib.cx, "calls"), I(0));
    EXPECT_EQ(lib.show("array_sort", {array, lib.fn(fail_late)}), "error: script error: `5`");
    // Sorting what is left must give back the original seven values, so nothing was lost or
    // duplicated.
    std::vector<int64_t> values;
    for (const Value& v : array.as_array()->borrow().values()) values.push_back(v.as_integer());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3, 5, 7, 8, 9}));
}

TEST(Arrays, SortLargeInputs) {
    Lib lib;
    std::vector<Value> values, equal;
    uint64_t x = 12345;
    // The linear congruential step is deterministic, so runs are repeatable. Shifting right by 40
    // keeps 24 bits, so every value is in [0, 2^24).
    for (int i = 0; i < 100000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        values.push_back(I(int64_t(x >> 40)));
        equal.push_back(I(7));
    }
    Value a = lib.arr(values), e = lib.arr(equal);
    EXPECT_EQ(lib.show("array_sort", {a}), "");
    const std::vector<Value>& sorted = a.as_array()->borrow().values();
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const Value& p, const Value& q) { return p.as_integer() < q.as_integer(); }));
    // A run of equal values is one partition pass, not one level per element.
    EXPECT_EQ(lib.show("array_sort", {e, lib.fn(binary("sub"))}), "");
    // The sort keeps all 100000 elements.
    EXPECT_EQ(e.as_array()->size(), 100000u);
}
