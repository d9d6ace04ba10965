// ds_map, ds_list, ds_priority and ds_grid, and what the collector does with what they hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "anvil/stdlib/ds_grid.hpp"
#include "anvil/stdlib/ds_list.hpp"
#include "anvil/stdlib/ds_map.hpp"
#include "anvil/stdlib/ds_priority.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/user_data.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {

// Renders a successful read with `repr` and a failed one as "error: " plus its message, so each
// check compares one string whether the index is valid or not.
std::string get(Lib& lib, const Value& target, std::vector<Value> indexes) {
    auto r = vm::get_index(lib.cx, target, indexes);
    return r ? repr(*r) : "error: " + r.error().message();
}

// Returns an empty string on success, so `EXPECT_EQ(set(...), "")` asserts that the write was
// accepted.
std::string set(Lib& lib, const Value& target, std::vector<Value> indexes, const Value& v) {
    auto r = vm::set_index(lib.cx, target, indexes, v);
    return r ? "" : "error: " + r.error().message();
}

// The caller must pass user data that holds a `T`, because the pointer from `payload_if<T>` is
// dereferenced without a check.
template <class T>
uint64_t id_of(const Value& v) {
    return v.as_user_data()->payload_if<T>()->id;
}

}  // namespace

// Numeric map keys are normalised: 3.0 and 3 name the same key, -0.0 is 0, a float past the
// integer range saturates, and NaN can be stored and found again. Booleans, strings and undefined
// stay keys of their own kinds.
TEST(DsMap, KeysAndValues) {
    Lib lib;
    Value m = lib.result("ds_map_create");
    Value other = lib.result("ds_map_create", {I(1), I(2)});
    // `other` was created right after `m`, so container ids go up by one per creation.
    EXPECT_EQ(id_of<DsMap>(other), id_of<DsMap>(m) + 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(set(lib, m, {F(3.0)}, lib.str("a")), "");
    // The float key 3.0 is found again through the integer 3.
    EXPECT_EQ(get(lib, m, {I(3)}), "\"a\"");
    EXPECT_EQ(get(lib, m, {F(3.5)}), "undefined");
    EXPECT_EQ(set(lib, m, {F(3.5)}, lib.str("b")), "");
    EXPECT_EQ(set(lib, m, {F(-0.0)}, lib.str("zero")), "");
    // Zero's sign is dropped, so -0.0 and 0 share one key.
    EXPECT_EQ(get(lib, m, {I(0)}), "\"zero\"");
    // 9223372036854775808.0 is one past INT64_MAX, and both the lookup below and the keys array
    // show it stored as INT64_MAX.
    EXPECT_EQ(set(lib, m, {F(9223372036854775808.0)}, lib.str("top")), "");
    EXPECT_EQ(get(lib, m, {I(INT64_MAX)}), "\"top\"");
    EXPECT_EQ(set(lib, m, {F(nan)}, lib.str("nan")), "");
    // NaN never compares equal to itself under IEEE rules, yet a NaN lookup still finds the NaN
    // key.
    EXPECT_EQ(get(lib, m, {F(nan)}), "\"nan\"");
    EXPECT_EQ(set(lib, m, {lib.str("k")}, I(1)), "");
    EXPECT_EQ(set(lib, m, {U()}, I(2)), "");
    EXPECT_EQ(set(lib, m, {B(true)}, I(3)), "");
    EXPECT_EQ(get(lib, m, {I(1)}), "undefined");  // a boolean key is not the integer 1
    // Keys come back in insertion order and in their normalised forms: 3.0 as 3, -0.0 as 0 and
    // 2^63 as INT64_MAX.
    EXPECT_EQ(lib.show("ds_map_keys_to_array", {m}), "[3, 3.5, 0, 9223372036854775807, NaN, \"k\", undefined, true]");
    // Delete returns the value it removed (1 here), and nothing, shown as an empty string, when
    // the key is already gone.
    EXPECT_EQ(lib.show("ds_map_delete", {m, lib.str("k")}), "1");
    EXPECT_EQ(lib.show("ds_map_delete", {m, lib.str("k")}), "");
    // Deleting by 3.0 removes the key stored as integer 3 and returns its "a", while the 3.5 key
    // stays.
    EXPECT_EQ(lib.show("ds_map_delete", {m, F(3.0)}), "\"a\"");
    EXPECT_EQ(get(lib, m, {F(3.5)}), "\"b\"");
    // `other` was created with two arguments and still holds no keys, and it shares nothing with
    // `m`.
    EXPECT_EQ(lib.show("ds_map_keys_to_array", {other}), "[]");
    // Maps take exactly one index on both read and write, and zero indexes is refused too.
    EXPECT_EQ(get(lib, m, {I(1), I(2)}), "error: expected 1 index for ds_map");
    EXPECT_EQ(set(lib, m, {}, I(1)), "error: expected 1 index for ds_map");
    // Map user data has no fields: `get_field` fails with the methods-table message instead of
    // returning undefined.
    EXPECT_EQ(vm::get_field(lib.cx, m, vm::intern_string(lib.cx, "x")).error().message(),
              "`UserDataMethods` impl does not have a get_field method");
    // The three type errors show that each builtin checks its argument in its own way, and that
    // `pointer_null` is user data of a different kind.
    EXPECT_EQ(lib.show("ds_map_delete", {I(5), I(1)}), "error: type error, expected user data, found integer");
    EXPECT_EQ(lib.show("ds_map_keys_to_array", {I(5)}), "error: type error, expected UserData, found integer");
    EXPECT_EQ(lib.show("ds_map_keys_to_array", {lib.global("pointer_null")}),
              "error: type error, expected DsMap, found a different user data");
    // The string form shows an address, while `int64` and `json_stringify` both give the
    // container's id.
    EXPECT_TRUE(lib.show("string", {m}).starts_with("\"<user_data 0x"));
    EXPECT_EQ(lib.show("int64", {m}), std::to_string(id_of<DsMap>(m)));
    EXPECT_EQ(lib.show("json_stringify", {m}), "\"" + std::to_string(id_of<DsMap>(m)) + "\"");
}

// Drives `ValueTable` directly: 1000 keys are multiples of 7, and every third i (0, 3, …, 999) is
// removed. That is 334 removals, leaving 666.
TEST(DsMap, ManyKeysSurviveGrowthAndRemoval) {
    ValueTable table;
    for (int64_t i = 0; i < 1000; ++i) table.set(Value::integer(i * 7), Value::integer(i));
    // `remove` must return true for every key that is present.
    for (int64_t i = 0; i < 1000; i += 3) EXPECT_TRUE(table.remove(Value::integer(i * 7)));
    for (int64_t i = 0; i < 1000; ++i) {
        const Value* v = table.find(Value::integer(i * 7));
        // The streamed `i` names the failing key in the test output.
        if (i % 3 == 0) EXPECT_EQ(v, nullptr) << i;
        else EXPECT_TRUE(v && v->as_integer() == i) << i;
    }
    EXPECT_EQ(table.size(), 666u);
}

// Checks list creation, adding, finding, deleting, clearing and index access through the builtins,
// including growth on write and the length limit.
TEST(DsList, Builtins) {
    Lib lib;
    Value l = lib.result("ds_list_create");
    EXPECT_EQ(id_of<DsList>(lib.result("ds_list_create")), id_of<DsList>(l) + 1);
    // `ds_list_add` with no values is accepted and adds nothing.
    EXPECT_EQ(lib.show("ds_list_add", {l}), "");
    EXPECT_EQ(lib.show("ds_list_size", {l}), "0");
    EXPECT_EQ(lib.show("ds_list_add", {l, I(1), lib.str("a"), U()}), "");
    EXPECT_EQ(lib.show("ds_list_size", {l}), "3");
    // `find_index` uses loose equality: 1.0 and true both find the integer 1 at index 0. NaN
    // matches nothing and returns -1, as does an absent string.
    const std::pair<Value, std::string> finds[] = {
        {F(1.0), "0"}, {B(true), "0"}, {lib.str("a"), "1"}, {U(), "2"},
        {F(std::numeric_limits<double>::quiet_NaN()), "-1"}, {lib.str("b"), "-1"},
    };
    for (const auto& [v, want] : finds) EXPECT_EQ(lib.show("ds_list_find_index", {l, v}), want) << repr(v);
    // With length 3 only indexes 0 to 2 are valid.
    EXPECT_EQ(lib.show("ds_list_delete", {l, I(3)}), "error: index 3 out of range of ds_list with length 3");
    // Deleting index 0 shifts the rest down, so "a" is now at index 0.
    EXPECT_EQ(lib.show("ds_list_delete", {l, I(0)}), "");
    EXPECT_EQ(get(lib, l, {I(0)}), "\"a\"");
    EXPECT_EQ(lib.show("ds_list_clear", {l}), "");
    EXPECT_EQ(lib.show("ds_list_size", {l}), "0");
    // Writing at index 3 of an empty list grows it to length 3 + 1 = 4, and the gap reads back as
    // undefined.
    EXPECT_EQ(set(lib, l, {I(3)}, I(7)), "");
    EXPECT_EQ(lib.show("ds_list_size", {l}), "4");
    EXPECT_EQ(get(lib, l, {I(3)}), "7");
    EXPECT_EQ(get(lib, l, {I(0)}), "undefined");
    // Reading past the end is not an error and gives undefined.
    EXPECT_EQ(get(lib, l, {I(10)}), "undefined");
    // Negative indexes fail the conversion to an unsigned size, whereas indexes past the end only
    // read as undefined.
    EXPECT_EQ(get(lib, l, {I(-1)}), "error: type error, expected usize, found integer out of range");
    EXPECT_EQ(get(lib, l, {I(0), I(1)}), "error: expected 1 index for ds_list");
    // A write at 2^40 would need length 2^40 + 1 = 1099511627777, which is over the limit, so
    // nothing is allocated.
    EXPECT_EQ(set(lib, l, {I(int64_t(1) << 40)}, I(1)), "error: list length 1099511627777 is beyond the limit of 134217728");
    // A map handle where a list is expected fails the user data type check.
    EXPECT_EQ(lib.show("ds_list_size", {lib.result("ds_map_create")}), "error: UserData type mismatch");
    EXPECT_EQ(lib.show("ds_list_size", {I(1)}), "error: type error, expected UserData, found integer");
}

// Checks that the highest priority leaves first, how ties leave, how floats and booleans compare
// as priorities, and what destroy and clear leave behind.
TEST(DsPriority, OrderAndTies) {
    Lib lib;
    // Pops `n` times and joins the results with spaces. A pop on an empty queue shows as an empty
    // string, so extra pops leave trailing spaces.
    auto drain = [&](const Value& q, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (s.empty() ? "" : " ") + lib.show("ds_priority_delete_max", {q});
        return s;
    };
    Value q = lib.result("ds_priority_create");
    EXPECT_EQ(id_of<DsPriority>(lib.result("ds_priority_create")), id_of<DsPriority>(q) + 1);
    lib.show("ds_priority_add", {q, lib.str("a"), I(1)});
    lib.show("ds_priority_add", {q, lib.str("b"), I(3)});
    lib.show("ds_priority_add", {q, lib.str("c"), I(2)});
    // Three items are drained in the order 3, 2, 1, and the fourth pop finds the queue empty,
    // which explains the trailing space.
    EXPECT_EQ(drain(q, 4), "\"b\" \"c\" \"a\" ");
    for (std::string_view v : {"w", "x", "y", "z"}) lib.show("ds_priority_add", {q, lib.str(v), I(5)});
    // Four items with an equal priority leave in the order w, y, x, z, so ties do not keep
    // insertion order. The test pins the heap's exact tie order.
    EXPECT_EQ(drain(q, 4), "\"w\" \"y\" \"x\" \"z\"");
    for (std::string_view v : {"w", "x", "y"}) lib.show("ds_priority_add", {q, lib.str(v), I(5)});
    // With three equal priorities the order happens to match insertion.
    EXPECT_EQ(drain(q, 3), "\"w\" \"x\" \"y\"");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    lib.show("ds_priority_add", {q, lib.str("neg-zero"), F(-0.0)});
    lib.show("ds_priority_add", {q, lib.str("zero"), F(0.0)});
    lib.show("ds_priority_add", {q, lib.str("inf"), F(inf)});
    lib.show("ds_priority_add", {q, lib.str("nan"), F(nan)});
    lib.show("ds_priority_add", {q, lib.str("true"), B(true)});
    // Priorities are compared as doubles in a total order: NaN above inf, true counted as 1.0, and
    // 0.0 above -0.0.
    EXPECT_EQ(drain(q, 5), "\"nan\" \"inf\" \"true\" \"zero\" \"neg-zero\"");
    for (int i = 0; i < 3; ++i) lib.show("ds_priority_add", {q, I(i), I(i)});
    lib.show("ds_priority_delete_max", {q});
    // Three adds and one pop leave two items.
    EXPECT_EQ(lib.show("ds_priority_size", {q}), "2");
    // After destroy the handle can still be used, and the queue reads as empty.
    EXPECT_EQ(lib.show("ds_priority_destroy", {q}), "");
    EXPECT_EQ(lib.show("ds_priority_size", {q}), "0");
    // A priority that is not a number is rejected before anything is added, so the size stays 0.
    EXPECT_EQ(lib.show("ds_priority_add", {q, I(1), lib.str("high")}), "error: type error, expected f64, found string");
    EXPECT_EQ(lib.show("ds_priority_size", {q}), "0");
    lib.show("ds_priority_add", {q, I(9), I(1)});
    EXPECT_EQ(lib.show("ds_priority_clear", {q}), "");
    // After clear, the one pop finds nothing.
    EXPECT_EQ(drain(q, 1), "");
}

// Compares 500 pops against a sorted copy of the pushed priorities, which checks heap order over
// many sizes and duplicates.
TEST(DsPriority, HeapOrderAgainstSorting) {
    // Random priorities come out in descending total order.
    DsPriority q(0);
    uint64_t x = 99;
    std::vector<double> priorities;
    for (int i = 0; i < 500; ++i) {
        // Advances a 64-bit linear congruential state, and unsigned overflow wraps it modulo 2^64.
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 14 bits give 0..16383. Subtracting 4096 gives -4096..12287, and dividing by 16
        // gives -256 to 767.9375, which is exact in a double and may repeat.
        double p = double(int64_t(x >> 50) - 4096) / 16.0;
        priorities.push_back(p);
        q.push(Value::number(p), p);
    }
    // Sorting through reverse iterators leaves the vector in descending order.
    std::sort(priorities.rbegin(), priorities.rend());
    // Each pushed value equals its priority, so the popped value itself shows the order.
    for (double p : priorities) EXPECT_EQ(q.pop()->as_float(), p);
    // Once every item is popped, `pop` returns an empty result.
    EXPECT_FALSE(q.pop());
}

// Checks the grid's size, the index checks on reads and writes, region fills and their validation,
// clearing, and the zero-width and overflow cases.
TEST(DsGrid, CellsAndRegions) {
    Lib lib;
    // Width 3 and height 2, with cells indexed as [x, y].
    Value g = lib.result("ds_grid_create", {I(3), I(2)});
    EXPECT_EQ(id_of<DsGrid>(lib.result("ds_grid_create", {I(1), I(1)})), id_of<DsGrid>(g) + 1);
    EXPECT_EQ(lib.show("ds_grid_width", {g}), "3");
    EXPECT_EQ(lib.show("ds_grid_height", {g}), "2");
    EXPECT_EQ(get(lib, g, {I(2), I(1)}), "undefined");
    // x = 3 is one past width 3, while y = 2 below is one past height 2.
    EXPECT_EQ(get(lib, g, {I(3), I(0)}), "error: index [3, 0] out of range of grid size 3x2");
    EXPECT_EQ(set(lib, g, {I(0), I(2)}, I(1)), "error: index [0, 2] out of range of grid size 3x2");
    EXPECT_EQ(get(lib, g, {I(1)}), "error: expected 2 indexes for ds_grid");
    EXPECT_EQ(get(lib, g, {I(1), I(1), I(1)}), "error: expected 2 indexes for ds_grid");
    // Reads every cell row by row (y outer, x inner), so the fifth entry is cell [1, 1].
    auto cells = [&] {
        std::string s;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) s += (s.empty() ? "" : " ") + get(lib, g, {I(x), I(y)});
        return s;
    };
    // Region arguments are x1, y1, x2, y2 and are inclusive, so [0, 0, 2, 1] covers all six cells.
    EXPECT_EQ(lib.show("ds_grid_set_region", {g, I(0), I(0), I(2), I(1), I(5)}), "");
    EXPECT_EQ(cells(), "5 5 5 5 5 5");
    // x1 > x2 makes the region invalid, whatever the sizes.
    EXPECT_EQ(lib.show("ds_grid_set_region", {g, I(1), I(0), I(0), I(1), I(6)}), "error: grid region [1, 0, 0, 1] is invalid");
    // x2 = 3 lies past the width, and the unchanged cells that follow show that a rejected region
    // writes nothing.
    EXPECT_EQ(lib.show("ds_grid_set_region", {g, I(0), I(0), I(3), I(1), I(6)}),
              "error: grid region [0, 0, 3, 1] is out of range of size 3x2");
    EXPECT_EQ(cells(), "5 5 5 5 5 5");
    // A one-cell region [1, 1, 1, 1] sets only cell [1, 1].
    EXPECT_EQ(lib.show("ds_grid_set_region", {g, I(1), I(1), I(1), I(1), I(8)}), "");
    EXPECT_EQ(set(lib, g, {I(2), I(0)}, lib.str("s")), "");
    // Row 0 reads 5, 5, "s" and row 1 reads 5, 8, 5.
    EXPECT_EQ(cells(), "5 5 \"s\" 5 8 5");
    EXPECT_EQ(lib.show("ds_grid_clear", {g}), "");
    EXPECT_EQ(cells(), "undefined undefined undefined undefined undefined undefined");
    // A zero-width grid can be created, but every index and every region on it is out of range.
    Value empty = lib.result("ds_grid_create", {I(0), I(4)});
    EXPECT_EQ(get(lib, empty, {I(0), I(0)}), "error: index [0, 0] out of range of grid size 0x4");
    EXPECT_EQ(lib.show("ds_grid_set_region", {empty, I(0), I(0), I(0), I(0), I(1)}),
              "error: grid region [0, 0, 0, 0] is out of range of size 0x4");
    // 2^40 × 2^40 overflows 64 bits, and the message shows the cell count saturated at the largest
    // unsigned 64-bit value.
    EXPECT_EQ(lib.show("ds_grid_create", {I(int64_t(1) << 40), I(int64_t(1) << 40)}),
              "error: grid cell count 18446744073709551615 is beyond the limit of 134217728");
    // Negative sizes fail the unsigned size conversion.
    EXPECT_EQ(lib.show("ds_grid_create", {I(-1), I(1)}), "error: type error, expected usize, found integer out of range");
}

// Containers filled with fresh strings and arrays, most of them dropped: after many collections
// the kept ones still hold readable values and the dropped ones are gone.
TEST(Containers, CollectorTracesWhatTheyHold) {
    Lib lib;
    // The methods tables are made on first use and live as long as the heap.
    for (std::string_view name : {"ds_map_create", "ds_list_create", "ds_priority_create"}) ASSERT_TRUE(lib.call(name));
    ASSERT_TRUE(lib.call("ds_grid_create", {I(1), I(1)}));
    // Drops the fixture's hold on these results, so the baseline counts the methods tables but not
    // the four containers.
    lib.kept.clear();
    lib.interp.collect_all();
    // Live cells above this after the final cleanup would be cells the containers kept alive.
    const uint64_t baseline = lib.interp.metrics().live_cells;
    std::vector<gc::DynamicRoot<vm::UserData>> kept;
    for (int round = 0; round < 20; ++round) {
        // Rounds 0, 5, 10 and 15 are kept, so `kept` ends with 16 roots: map, list, queue and grid
        // for each kept round.
        const bool keep = round % 5 == 0;
        // Each container is held by a root for its round only (or for good when kept).
        std::vector<gc::DynamicRoot<vm::UserData>> round_roots;
        auto make = [&](std::string_view name, std::vector<Value> args) {
            // Takes the call's first result.
            Value c = *lib.call(name, std::move(args))->begin();
            round_roots.push_back(lib.cx.roots().stash(c.as_user_data()));
            // Stores a copy of the round's root, which keeps the container alive after
            // `round_roots` goes away.
            if (keep) kept.push_back(round_roots.back());
            return c;
        };
        Value m = make("ds_map_create", {});
        Value l = make("ds_list_create", {});
        Value q = make("ds_priority_create", {});
        Value g = make("ds_grid_create", {I(4), I(4)});
        for (int i = 0; i < 16; ++i) {
            // Values made only for the container: nothing else holds them.
            std::string text = "round " + std::to_string(round) + " item " + std::to_string(i);
            Value s = Value::new_string(lib.cx, text);
            Value a = Value::array(vm::Array::from_values(lib.cx, {s}));
            // Both the key and the value are fresh, so only the map's tracing can keep them alive.
            ASSERT_TRUE(vm::set_index(lib.cx, m, {{Value::new_string(lib.cx, "k" + text)}}, a));
            ASSERT_TRUE(vm::set_index(lib.cx, l, {{I(i)}}, s));
            // Collection steps between writes mean values are stored into containers the collector
            // may already have scanned.
            lib.interp.collect_step();
            ASSERT_TRUE(vm::set_index(lib.cx, g, {{I(i % 4), I(i / 4)}}, a));
            // This push goes around the builtins, so the barrier below is what tells the collector
            // that the queue now holds `s`.
            q.as_user_data()->payload_if<DsPriority>()->push(s, double(i));
            lib.cx.arena().write_barrier(q.as_user_data());
            lib.interp.collect_step();
        }
    }
    // Repeated full collections free every dropped round before the kept ones are checked.
    for (int i = 0; i < 10; ++i) lib.interp.collect_all();
    for (size_t k = 0; k < kept.size(); k += 4) {
        // Each kept round takes four roots, so k / 4 counts kept rounds and × 5 maps back to the
        // round number: k = 4 gives round 5.
        const int round = int(k / 4) * 5;
        vm::UserData* map = lib.cx.roots().fetch(kept[k]);
        vm::UserData* list = lib.cx.roots().fetch(kept[k + 1]);
        vm::UserData* queue = lib.cx.roots().fetch(kept[k + 2]);
        vm::UserData* grid = lib.cx.roots().fetch(kept[k + 3]);
        // i = 15 is the last item written in every round.
        const std::string last = "round " + std::to_string(round) + " item 15";
        EXPECT_EQ(repr(*vm::get_index(lib.cx, Value::user_data(map), {{Value::new_string(lib.cx, "k" + last)}})),
                  "[\"" + last + "\"]");
        EXPECT_EQ(repr(*vm::get_index(lib.cx, Value::user_data(list), {{I(15)}})), "\"" + last + "\"");
        // i = 15 went to cell [15 % 4, 15 / 4] = [3, 3].
        EXPECT_EQ(repr(*vm::get_index(lib.cx, Value::user_data(grid), {{I(3), I(3)}})), "[\"" + last + "\"]");
        // The queue's highest priority is 15.0, which was pushed with the last item.
        EXPECT_EQ(repr(*queue->payload_if<DsPriority>()->pop()), "\"" + last + "\"");
    }
    kept.clear();
    lib.kept.clear();  // the fixture's hold on the last call's results
    lib.interp.collect_all();
    lib.interp.collect_all();
    // With every root gone, the live cell count must return to the baseline, which shows the
    // containers kept nothing alive.
    EXPECT_EQ(lib.interp.metrics().live_cells, baseline);
}

// What a container or buffer holds outside its cell counts for the collector's pacing while the
// cell lives and stops counting when it is freed.
TEST(Containers, HeldMemoryCountsForPacingUntilFreed) {
    Lib lib;
    lib.cx.arena().set_stress(false);
    constexpr int64_t n = 1000;
    // Calls without pinning the arguments, so that the container can be freed afterwards.
    auto call = [&lib](std::string_view name, std::vector<Value> args) {
        // Gives the first result, or a default `Value` when the call failed or returned nothing.
        auto r = lib.run(call_magic(lib.position(name)), std::move(args));
        EXPECT_TRUE(r) << name;
        return r && !r->empty() ? r->front() : Value();
    };
    using Fill = std::function<void(const Value&)>;
    // `at_least` is the smallest growth in external bytes that the filled container must cause.
    const struct {
        std::string_view what;
        std::function<Value()> create;
        Fill fill;
        uint64_t at_least;
    } cases[] = {
        {"ds_list_add", [&] { return call("ds_list_create", {}); },
         [&](const Value& c) {
             std::vector<Value> args{c};
             for (int64_t i = 0; i < n; ++i) args.push_back(I(i));
             // A single `ds_list_add` appends all `n` values.
             call("ds_list_add", args);
         },
         n * sizeof(Value)},
        {"ds_list index write", [&] { return call("ds_list_create", {}); },
         [&](const Value& c) { ASSERT_TRUE(vm::set_index(lib.cx, c, {{I(n - 1)}}, I(1))); }, n * sizeof(Value)},
        {"ds_map", [&] { return call("ds_map_create", {}); },
         [&](const Value& c) {
             for (int64_t i = 0; i < n; ++i) ASSERT_TRUE(vm::set_index(lib.cx, c, {{I(i)}}, I(i)));
         },
         n * 2 * sizeof(Value)},
        {"ds_priority", [&] { return call("ds_priority_create", {}); },
         [&](const Value& c) {
             for (int64_t i = 0; i < n; ++i) call("ds_priority_add", {c, I(i), I(i)});
         },
         n * sizeof(Value)},
        {"ds_grid", [&] { return call("ds_grid_create", {I(n), I(1)}); }, [](const Value&) {}, n * sizeof(Value)},
        {"buffer_create", [&] { return call("buffer_create", {I(n * 8), lib.global("buffer_fixed"), I(1)}); },
         [](const Value&) {}, n * 8},
        {"buffer_fill", [&] { return call("buffer_create", {I(0), lib.global("buffer_grow"), I(1)}); },
         [&](const Value& c) { call("buffer_fill", {c, I(0), lib.global("buffer_u8"), I(7), I(n * 8)}); }, n * 8},
        {"buffer_write", [&] { return call("buffer_create", {I(0), lib.global("buffer_grow"), I(1)}); },
         [&](const Value& c) {
             // Each f64 write adds 8 bytes, for n × 8 in all.
             for (int64_t i = 0; i < n; ++i) call("buffer_write", {c, lib.global("buffer_f64"), I(i)});
         },
         n * 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        lib.kept.clear();
        lib.interp.collect_all();
        // Measured after a full collection, so memory left from earlier cases is not counted.
        const uint64_t base = lib.interp.metrics().external_bytes;
        Value c = k.create();
        // The root keeps the container alive through the fill and the collection.
        gc::DynamicRoot<vm::UserData> root = lib.cx.roots().stash(c.as_user_data());
        k.fill(c);
        lib.kept.clear();
        lib.interp.collect_all();
        // While the root holds the cell, its outside memory must still be counted.
        EXPECT_GE(lib.interp.metrics().external_bytes, base + k.at_least);
        root = {};
        lib.interp.collect_all();
        // Half of `at_least` is the bound, which leaves room for small unrelated allocations.
        EXPECT_LT(lib.interp.metrics().external_bytes, base + k.at_least / 2);
    }
    // Emptying a buffer gives its bytes back at once.
    Value b = call("buffer_create", {I(n * 8), lib.global("buffer_grow"), I(1)});
    const uint64_t with_bytes = lib.interp.metrics().external_bytes;
    call("buffer_delete", {b});
    // `buffer_delete` drops at least n × 8 counted bytes with no collection run in between.
    EXPECT_LE(lib.interp.metrics().external_bytes + n * 8, with_bytes);
}
