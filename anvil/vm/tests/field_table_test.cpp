/*
 * Checks FieldTable against a plain vector model kept in insertion order, and checks Object lookup
 * along parent chains, its borrow checks and what collection keeps of its fields. The table tests
 * apply each edit to both the table and the model, then call expect_table_matches after every
 * step. That helper compares the iteration order, the size, and a find for every key in the pool.
 * The edits come from scripted step strings or from a seeded random generator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/field_table.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {
namespace {

// What a field table must show: its entries in insertion order.
using OrderedModel = std::vector<std::pair<String*, int64_t>>;

// Interns n keys named "f0" to "f(n-1)", so a step such as "+3" means keys[3]; table and model are
// compared by String* identity, so each name must stay one pointer for the whole test.
struct KeyPool {
    explicit KeyPool(Context& cx, size_t n) {
        for (size_t i = 0; i < n; ++i) keys.push_back(intern_string(cx, "f" + std::to_string(i)));
    }
    std::vector<String*> keys;
};

// Compares three views of the table with the model: for_each order, size(), and find() for every
// key in the pool.
void expect_table_matches(const FieldTable& table, const OrderedModel& model, const KeyPool& pool,
                          const std::string& where) {
    OrderedModel seen;
    // Values are read back with as_integer, so every value the tests store must be an integer.
    table.for_each([&](String* k, const Value& v) { seen.emplace_back(k, v.as_integer()); });
    ASSERT_EQ(seen, model) << where;
    ASSERT_EQ(table.size(), model.size()) << where;
    // Walks the whole pool rather than only the model, so a key that was removed, cleared or never
    // set must also come back as nullptr.
    for (String* k : pool.keys) {
        const Value* found = table.find(k);
        auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == k; });
        if (it == model.end()) {
            ASSERT_EQ(found, nullptr) << where << ": " << k->view();
        } else {
            ASSERT_NE(found, nullptr) << where << ": " << k->view();
            ASSERT_EQ(found->as_integer(), it->second) << where << ": " << k->view();
        }
    }
}

// Replaces the value in place when the key is present, keeping its position, and appends it
// otherwise; this is the order rule the table must follow.
void model_set(OrderedModel& model, String* k, int64_t v) {
    for (auto& e : model)
        if (e.first == k) {
            e.second = v;
            return;
        }
    model.emplace_back(k, v);
}

// Erases the first entry with key k and returns whether there was one; the random test compares
// this with whether table.remove returned a value.
bool model_remove(OrderedModel& model, String* k) {
    for (auto it = model.begin(); it != model.end(); ++it)
        if (it->first == k) {
            model.erase(it);
            return true;
        }
    return false;
}

// Steps: "+3" sets key 3, "-3" removes it, "+0..9" / "-0..9" a range (inclusive), "clear",
// "copy" (the table is replaced by a copy of itself), "move" (by a table moved from it).
struct TableCase {
    // Used as the prefix of every failure message for this case.
    const char* name;
    const char* steps;
    // Expected value of table.indexed() after the last step only; the steps in between are not
    // checked for it.
    bool indexed_at_end;
};

// Worked case: "+0..4 -0 -2 -4 +0" sets f0..f4 to the values 1..5, removes f0, f2 and f4, then
// sets f0 to 6, so the model ends as [(f1,2), (f3,4), (f0,6)].
const TableCase kTableCases[] = {
    {"small removals close the gap", "+0..4 -0 -2 -4 +0", false},
    {"replacing keeps the place", "+0..5 +2 +0", false},
    {"growth past the scan limit", "+0..8 +9..20", true},
    {"indexed removals, re-inserts go to the end", "+0..19 -3 -7 -19 +7 +3", true},
    {"shrinking drops the index and keeps the order", "+0..19 -0..15 +30 +0", false},
    {"oscillating at the scan limit", "+0..8 -8 +8 -8 +8 -0 +0", true},
    {"holes compact while growing", "+0..15 -0..6 +16..40 -20..30", true},
    {"cleared and reused", "+0..20 clear +5 +1", false},
    {"copies and moves keep order and holes out", "+0..12 -3 copy +3 move -0..11 +1", false},
    {"removing what is absent", "-4 +0..2 -4 +3..11 -40 -4", true},
};

TEST(FieldTable, MatchesAnOrderedModelThroughEveryStep) {
    Interpreter interp;
    Context& cx = interp.context();
    KeyPool pool(cx, 48);
    for (const TableCase& c : kTableCases) {
        FieldTable table;
        OrderedModel model;
        // Each set gets a fresh value from this counter, so a replace that kept the old value
        // would fail the model check.
        int64_t counter = 0;
        std::istringstream in(c.steps);
        std::string step;
        // Each whitespace-separated token is one step, and the full comparison runs after every
        // step.
        while (in >> step) {
            const std::string where = std::string(c.name) + " after " + step;
            if (step == "clear") {
                table.clear();
                model.clear();
            } else if (step == "copy") {
                // The copy is checked on its own before copy-assignment puts it back, so the later
                // steps run on an assigned table.
                FieldTable copy(table);
                expect_table_matches(copy, model, pool, where + " (copy)");
                table = copy;
            } else if (step == "move") {
                // The moved-from table must match an empty model: no entries and find() of every
                // pool key returning nullptr.
                FieldTable moved(std::move(table));
                expect_table_matches(table, {}, pool, where + " (moved from)");
                table = std::move(moved);
            } else {
                // Parsing: for "+0..9", dots is 2, substr(1, 1) gives "0" and substr(4) gives "9";
                // for "-3" there are no dots, so first and last are both 3.
                size_t dots = step.find("..");
                int first = std::stoi(step.substr(1, dots == std::string::npos ? std::string::npos : dots - 1));
                int last = dots == std::string::npos ? first : std::stoi(step.substr(dots + 2));
                for (int i = first; i <= last; ++i) {
                    String* k = pool.keys[size_t(i)];
                    if (step[0] == '+') {
                        // Computed before set, because set's return value must say whether the key
                        // was new.
                        const bool is_new = table.find(k) == nullptr;
                        EXPECT_EQ(table.set(k, Value::integer(++counter)), is_new) << where;
                        model_set(model, k, counter);
                    } else {
                        // remove returns the old value only when the key was present; it is
                        // compared with the model's value before the model drops its entry.
                        std::optional<Value> old = table.remove(k);
                        auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == k; });
                        ASSERT_EQ(old.has_value(), it != model.end()) << where;
                        if (old) {
                            EXPECT_EQ(old->as_integer(), it->second) << where;
                        }
                        model_remove(model, k);
                    }
                }
            }
            expect_table_matches(table, model, pool, where);
        }
        EXPECT_EQ(table.indexed(), c.indexed_at_end) << c.name;
    }
}

// set must return true only on the first insertion of a key; after each insert, every key already
// present is set again and must return false, including once the table grows.
TEST(FieldTable, SetReportsNewKeysOnly) {
    Interpreter interp;
    Context& cx = interp.context();
    KeyPool pool(cx, 20);
    FieldTable table;
    for (size_t n = 0; n < 20; ++n) {
        EXPECT_TRUE(table.set(pool.keys[n], Value::integer(int64_t(n)))) << n;
        for (size_t i = 0; i <= n; ++i) EXPECT_FALSE(table.set(pool.keys[i], Value::integer(int64_t(i)))) << n << " " << i;
    }
    // The optional holds a value, so the removal found key 19; setting it again then counts as
    // new, even with a default Value.
    EXPECT_TRUE(table.remove(pool.keys[19]));
    EXPECT_TRUE(table.set(pool.keys[19], Value()));
}

// Random sets, removals, copies and clears over a pool larger than the scan limit, so that tables
// cross it in both directions many times.
TEST(FieldTable, RandomEditsMatchTheModel) {
    Interpreter interp;
    Context& cx = interp.context();
    KeyPool pool(cx, 40);
    // Fixed seed, so a failing round and step can be reproduced.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 20; ++round) {
        FieldTable table;
        OrderedModel model;
        // Bias towards growth in early steps and towards removal later, per round.
        const unsigned grow_bias = 30 + unsigned(round) * 3;
        for (int step = 0; step < 400; ++step) {
            // Odd rounds draw from all 40 keys, and even rounds draw from the first 12 only, which
            // makes hits on existing keys more frequent.
            String* k = pool.keys[rng() % (round % 2 ? 40 : 12)];
            unsigned op = rng() % 100;
            if (op < grow_bias) {
                int64_t v = int64_t(rng() % 1000);
                table.set(k, Value::integer(v));
                model_set(model, k, v);
            } else if (op < 97) {
                std::optional<Value> old = table.remove(k);
                ASSERT_EQ(old.has_value(), model_remove(model, k));
            } else if (op < 99) {
                // Copy-construction followed by move-assignment back into the table.
                FieldTable copy = table;
                table = std::move(copy);
            } else {
                table.clear();
                model.clear();
            }
            expect_table_matches(table, model, pool, "round " + std::to_string(round) + " step " + std::to_string(step));
        }
    }
}

// Where the key lives in the chain: the object itself, its parent, its grandparent, nowhere.
enum class Holder { Own, Parent, Grandparent, None };

struct ChainCase {
    size_t own_fields;
    size_t parent_fields;
    Holder holder;
};

// Covers 5 own sizes × 5 parent sizes × 4 holders = 100 chains; the sizes include kScanLimit and
// kScanLimit + 1, on both sides of that limit.
TEST(Object, LookupFindsTheNearestHolderAtEverySize) {
    Interpreter interp;
    Context& cx = interp.context();
    interp.arena().set_stress(false);
    const size_t sizes[] = {0, 2, FieldTable::kScanLimit, FieldTable::kScanLimit + 1, 30};
    std::vector<ChainCase> cases;
    for (size_t own : sizes)
        for (size_t parent : sizes)
            for (Holder h : {Holder::Own, Holder::Parent, Holder::Grandparent, Holder::None}) cases.push_back({own, parent, h});
    String* key = intern_string(cx, "wanted");
    for (const ChainCase& c : cases) {
        Object* top = Object::create(cx);
        Object* mid = Object::create(cx);
        Object* child = Object::create(cx);
        // The child is stored in the globals, so its chain is reachable from there while fields
        // are added.
        cx.globals().set_field(cx, intern_string(cx, "chain"), Value::object(child));
        mid->borrow_mut(cx).set_parent(top);
        child->borrow_mut(cx).set_parent(mid);
        for (size_t i = 0; i < c.own_fields; ++i) child->set_field(cx, intern_string(cx, "o" + std::to_string(i)), Value::integer(1));
        for (size_t i = 0; i < c.parent_fields; ++i) mid->set_field(cx, intern_string(cx, "p" + std::to_string(i)), Value::integer(2));
        // The grandparent always has the key, so every holder below it must shadow it.
        top->set_field(cx, key, Value::integer(30));
        if (c.holder == Holder::Parent || c.holder == Holder::Own) mid->set_field(cx, key, Value::integer(20));
        if (c.holder == Holder::Own) child->set_field(cx, key, Value::integer(10));
        if (c.holder == Holder::None) top->remove_field(cx, key);
        const std::string where = std::to_string(c.own_fields) + "/" + std::to_string(c.parent_fields) + "/" +
                                  std::to_string(int(c.holder));
        // Indexed by Holder: Own (0) gives 10, Parent (1) gives 20, Grandparent (2) gives 30; the
        // None entry is never read.
        const int64_t expected[] = {10, 20, 30, 0};
        // Both access paths are checked: lookup returns a pointer, and get_field returns an
        // optional copy.
        const Value* found = child->lookup(key);
        std::optional<Value> got = child->get_field(key);
        if (c.holder == Holder::None) {
            EXPECT_EQ(found, nullptr) << where;
            EXPECT_FALSE(got) << where;
        } else {
            ASSERT_NE(found, nullptr) << where;
            EXPECT_EQ(found->as_integer(), expected[int(c.holder)]) << where;
            EXPECT_EQ(got->as_integer(), expected[int(c.holder)]) << where;
        }
        // Writing through the child shadows, never writes the parent; removing shows it again.
        if (c.holder == Holder::Parent) {
            // The key exists only in the parent here, so replace_own must report false; set_field
            // then creates an own field that shadows the parent's.
            EXPECT_FALSE(child->replace_own(interp.arena(), key, Value::integer(5))) << where;
            child->set_field(cx, key, Value::integer(5));
            EXPECT_EQ(child->lookup(key)->as_integer(), 5) << where;
            EXPECT_EQ(mid->lookup(key)->as_integer(), 20) << where;
            EXPECT_EQ(child->remove_field(cx, key)->as_integer(), 5) << where;
            EXPECT_EQ(child->lookup(key)->as_integer(), 20) << where;
        }
    }
}

// A lookup answered by the object itself touches no ancestor; one that goes on to an ancestor
// checks that ancestor's borrow.
TEST(Object, LookupChecksTheBorrowOfEveryObjectItProbes) {
    Interpreter interp;
    Context& cx = interp.context();
    // Runs once with 2 own fields and once with kScanLimit + 4, so both a small table and a larger
    // one are probed.
    for (size_t own : {size_t(2), size_t(FieldTable::kScanLimit + 4)}) {
        Object* parent = Object::create(cx);
        Object* child = Object::create(cx);
        child->borrow_mut(cx).set_parent(parent);
        for (size_t i = 0; i < own; ++i) child->set_field(cx, intern_string(cx, "c" + std::to_string(i)), Value::integer(int64_t(i)));
        String* own_key = intern_string(cx, "c1");
        String* inherited = intern_string(cx, "inherited");
        parent->set_field(cx, inherited, Value::integer(7));
        {
            // With the parent mutably borrowed, lookups the child answers itself succeed, and
            // lookups that must reach the parent abort.
            auto held = parent->borrow_mut(cx);
            EXPECT_EQ(child->lookup(own_key)->as_integer(), 1);
            EXPECT_EQ(child->get_field(own_key)->as_integer(), 1);
            EXPECT_DEATH(child->lookup(inherited), "already mutably borrowed: BorrowError");
            EXPECT_DEATH(child->get_field(inherited), "already mutably borrowed: BorrowError");
        }
        {
            // A mutable borrow of the child stops even a lookup that its own fields could answer.
            auto held = child->borrow_mut(cx);
            EXPECT_DEATH(child->lookup(own_key), "already mutably borrowed: BorrowError");
        }
        {
            // A shared borrow allows lookups, but replace_own needs a mutable borrow and aborts.
            auto shared = child->borrow();
            EXPECT_EQ(child->lookup(inherited)->as_integer(), 7);
            EXPECT_DEATH(child->replace_own(interp.arena(), own_key, Value()), "already borrowed: BorrowMutError");
        }
    }
}

// Fields of a large table with holes keep their values alive; removed ones do not.
TEST(Object, CollectionTracesLiveFieldsOnly) {
    Interpreter interp;
    Context& cx = interp.context();
    interp.arena().set_stress(false);
    Object* o = Object::create(cx);
    // Rooted through the globals so that the object and its arrays survive collect_all.
    cx.globals().set_field(cx, intern_string(cx, "held"), Value::object(o));
    constexpr int kFields = 30;
    for (int i = 0; i < kFields; ++i) {
        Array* a = Array::create(cx);
        a->push(cx, Value::integer(i));
        o->set_field(cx, intern_string(cx, "a" + std::to_string(i)), Value::array(a));
    }
    interp.collect_all();
    // Live-cell count measured after a full collection, so it contains only reachable cells.
    const uint64_t before = interp.metrics().live_cells;
    int removed = 0;
    // Removes fields a0, a3, …, a27: 10 fields, so removed ends at 10.
    for (int i = 0; i < kFields; i += 3, ++removed) ASSERT_TRUE(o->remove_field(cx, intern_string(cx, "a" + std::to_string(i))));
    interp.collect_all();
    // Each removed field held an array in its own cell, so the live count must drop by at least
    // 10.
    EXPECT_LE(interp.metrics().live_cells + uint64_t(removed), before);
    for (int i = 0; i < kFields; ++i) {
        std::optional<Value> v = o->get_field(intern_string(cx, "a" + std::to_string(i)));
        ASSERT_EQ(v.has_value(), i % 3 != 0) << i;
        if (v) {
            EXPECT_EQ(v->as_array()->get(0)->as_integer(), i);
        }
    }
}

}  // namespace
}  // namespace anvil::vm
