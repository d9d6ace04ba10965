/*
 * Checks how world facts compare and how the fact database stores them. The first test runs a
 * table of fact pairs through ==, != and <=>, covering texts, floats, integers, undefined facts
 * and mixed kinds. The database tests insert, replace, remove and clear facts, and check that
 * names come back in byte order. A long random run is compared against a std::map, copies
 * included, and the last test checks that recording who was spoken to needs an integer date_time
 * fact and changes nothing when it fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "t2/facts/database.hpp"

using namespace t2;

namespace {

// Turns a comparison result into the word used in the table rows. Anything not less, greater or
// equivalent comes out as "unordered", which is how NaN and mismatched kinds show up.
const char* order_name(std::partial_ordering o) {
    if (o == std::partial_ordering::less) return "less";
    if (o == std::partial_ordering::greater) return "greater";
    if (o == std::partial_ordering::equivalent) return "equal";
    return "unordered";
}

// One table row: a label for failure output, the two facts, whether a == b must hold, and the
// expected name of a <=> b.
struct OrderRow {
    const char* what;
    WorldFact a;
    WorldFact b;
    bool equal;
    const char* order;  // of a against b
};

}  // namespace

// Two floats follow IEEE rules, so 0 equals -0 and NaN is unordered even against itself. A float
// against an integer is compared after the float is truncated toward zero, saturated at the int64
// limits, with NaN read as 0, in either operand order. So 2.7 equals 2, 1e30 equals the int64
// maximum, and integer 1 against NaN is greater because NaN became 0. Texts compare bytewise. Any
// other pair of different kinds is unequal and unordered.
TEST(WorldFactCompare, EqualityAndOrderForEveryKindPair) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    const std::vector<OrderRow> rows = {
        {"equal texts", WorldFact::string("abc"), WorldFact::string("abc"), true, "equal"},
        {"texts in byte order", WorldFact::string("abc"), WorldFact::string("abd"), false, "less"},
        {"a proper prefix first", WorldFact::string("ab"), WorldFact::string("abc"), false, "less"},
        {"bytes above 0x7f after ASCII", WorldFact::string("\xc3\xa9"), WorldFact::string("z"), false, "greater"},
        {"empty texts", WorldFact::string(""), WorldFact::string(""), true, "equal"},
        {"floats", WorldFact::f32(1.5f), WorldFact::f32(2.5f), false, "less"},
        {"equal floats", WorldFact::f32(0.1f), WorldFact::f32(0.1f), true, "equal"},
        {"zero and minus zero", WorldFact::f32(0.0f), WorldFact::f32(-0.0f), true, "equal"},
        {"NaN against itself", WorldFact::f32(nan), WorldFact::f32(nan), false, "unordered"},
        {"NaN against a float", WorldFact::f32(nan), WorldFact::f32(1.0f), false, "unordered"},
        {"integers", WorldFact::i64(3), WorldFact::i64(2), false, "greater"},
        {"equal integers", WorldFact::i64(-7), WorldFact::i64(-7), true, "equal"},
        {"2.7 is 2", WorldFact::f32(2.7f), WorldFact::i64(2), true, "equal"},
        {"2 is 2.7", WorldFact::i64(2), WorldFact::f32(2.7f), true, "equal"},
        {"2.5 is not above 2", WorldFact::f32(2.5f), WorldFact::i64(2), true, "equal"},
        {"-2.7 truncates toward zero", WorldFact::f32(-2.7f), WorldFact::i64(-2), true, "equal"},
        {"a float below an integer", WorldFact::f32(1.9f), WorldFact::i64(2), false, "less"},
        {"NaN against an integer is 0", WorldFact::f32(nan), WorldFact::i64(0), true, "equal"},
        {"an integer against NaN", WorldFact::i64(1), WorldFact::f32(nan), false, "greater"},
        {"a huge float saturates", WorldFact::f32(1e30f), WorldFact::i64(max), true, "equal"},
        {"infinity saturates", WorldFact::f32(inf), WorldFact::i64(max), true, "equal"},
        {"minus infinity saturates", WorldFact::f32(-inf), WorldFact::i64(min), true, "equal"},
        {"undefined", WorldFact::undefined(), WorldFact::undefined(), true, "equal"},
        {"text 10 against integer 10", WorldFact::string("10"), WorldFact::i64(10), false, "unordered"},
        {"integer 10 against text 10", WorldFact::i64(10), WorldFact::string("10"), false, "unordered"},
        {"text against float", WorldFact::string("1"), WorldFact::f32(1.0f), false, "unordered"},
        {"text against undefined", WorldFact::string(""), WorldFact::undefined(), false, "unordered"},
        {"float against undefined", WorldFact::f32(0.0f), WorldFact::undefined(), false, "unordered"},
        {"integer against undefined", WorldFact::i64(0), WorldFact::undefined(), false, "unordered"},
        {"undefined against integer", WorldFact::undefined(), WorldFact::i64(0), false, "unordered"},
    };
    // SCOPED_TRACE puts the row label on every failure inside the loop body.
    for (const OrderRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Both == and != are checked, so a row fails if either operator disagrees with the
        // expected equality.
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
        EXPECT_STREQ(order_name(row.a <=> row.b), row.order);
    }
}

// Inserting under an existing name replaces the value, so storing a long text and then an integer
// leaves one fact holding the integer.
TEST(Database, InsertRemoveClearAndNames) {
    Database db;
    db.insert(std::string_view("mood"), WorldFact::string("a long text that does not fit a small string"));
    db.insert(std::string_view("mood"), WorldFact::i64(4));
    ASSERT_NE(db.get("mood"), nullptr);
    EXPECT_TRUE(same_world_fact(*db.get("mood"), WorldFact::i64(4)));
    EXPECT_EQ(db.size(), 1u);

    // remove_fact returns the removed value, or nothing for an absent name, and the size stays
    // unchanged in that case.
    EXPECT_FALSE(remove_fact(db, "absent").has_value());
    EXPECT_EQ(db.size(), 1u);
    auto removed = remove_fact(db, "mood");
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(same_world_fact(*removed, WorldFact::i64(4)));
    EXPECT_EQ(db.get("mood"), nullptr);

    for (const char* name : {"zeta", "Alpha", "alpha", "\xc3\xa9t\xc3\xa9", "_x", "b"})
        db.insert(std::string_view(name), WorldFact::f32(1));
    // clear_npc_fact leaves an "npc" fact holding undefined, which is why "npc" shows up among the
    // names below.
    clear_npc_fact(db);
    // Names come back sorted by byte: "Alpha" (0x41) before "_x" (0x5F) before "alpha" (0x61), and
    // the name starting with a byte above 0x7f comes last.
    EXPECT_EQ(fact_names(db),
              (std::vector<std::string_view>{"Alpha", "_x", "alpha", "b", "npc", "zeta", "\xc3\xa9t\xc3\xa9"}));
    ASSERT_NE(db.get("npc"), nullptr);
    EXPECT_TRUE(db.get("npc")->is_undefined());

    // clear_database removes every fact, including "npc".
    clear_database(db);
    EXPECT_TRUE(db.empty());
    EXPECT_TRUE(fact_names(db).empty());
}

TEST(Database, ManyInsertsAndRemovalsMatchAnOrderedMap) {
    // Random inserts, replacements and removals over a few hundred names, so lookups run through
    // long probe runs, removals in the middle of them, and growth; copies and moves must answer
    // alike, and a fact's value stays where it is while other facts come and go.
    std::mt19937 rng(50);
    // The fixed seed 50 makes the run repeatable. Names are drawn from 400 possibilities, and an
    // action of 0, one time in three, removes instead of inserting.
    std::uniform_int_distribution<int> pick(0, 399);
    std::uniform_int_distribution<int> action(0, 2);
    Database db;
    std::map<std::string, int64_t> want;
    db.insert(std::string_view("anchor"), WorldFact::i64(-1));
    // The anchor's address is taken once and compared at the end, so the database must not
    // relocate a stored value while thousands of other facts are inserted and removed.
    const WorldFact* anchor = db.get("anchor");
    for (int step = 0; step < 20'000; ++step) {
        const std::string name = "fact_" + std::to_string(pick(rng));
        if (action(rng) == 0) {
            // A removal must be reported exactly when the map still held the name.
            EXPECT_EQ(remove_fact(db, name).has_value(), want.erase(name) == 1) << name;
        } else {
            db.insert(std::string_view(name), WorldFact::i64(step));
            want[name] = step;
        }
        // At step 0 and every 997 steps after it, the database, a copy and a database built from
        // that copy are each checked against the map for all 400 names.
        if (step % 997 == 0) {
            const Database copy = db;
            Database moved = Database(copy);
            for (int i = 0; i < 400; ++i) {
                const std::string probe = "fact_" + std::to_string(i);
                const auto it = want.find(probe);
                for (const Database* d : {static_cast<const Database*>(&db), &copy, static_cast<const Database*>(&moved)}) {
                    const WorldFact* got = d->get(probe);
                    ASSERT_EQ(got != nullptr, it != want.end()) << probe << " at step " << step;
                    if (got) {
                        EXPECT_EQ(*got->if_i64(), it->second) << probe;
                    }
                }
            }
        }
    }
    // The extra one is the anchor, which the map never holds.
    EXPECT_EQ(db.size(), want.size() + 1);
    EXPECT_EQ(db.get("anchor"), anchor);
    EXPECT_EQ(*anchor->if_i64(), -1);
    for (const auto& [name, value] : want) ASSERT_EQ(*db.get(name)->if_i64(), value) << name;
}

// record_spoken_to fails with "no date_time found!" when the clock fact is absent and with "it's
// not an i64!" when the clock holds a float. On success it sets "npc" to the name and stores the
// clock under "<name>_was_last_spoken_to".
TEST(Database, RecordSpokenToNeedsAnIntegerClock) {
    Database db;
    db.insert(std::string_view("npc"), WorldFact::string("before"));
    auto missing = record_spoken_to(db, "Ada");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no date_time found!");

    db.insert(std::string_view("date_time"), WorldFact::f32(100));
    auto not_i64 = record_spoken_to(db, "Ada");
    ASSERT_FALSE(not_i64);
    EXPECT_EQ(not_i64.error().message(), "it's not an i64!");
    // Nothing changed on failure.
    EXPECT_EQ(*db.get("npc")->if_string(), "before");
    EXPECT_EQ(db.get("Ada_was_last_spoken_to"), nullptr);

    db.insert(std::string_view("date_time"), WorldFact::i64(86400));
    ASSERT_TRUE(record_spoken_to(db, "Ada"));
    EXPECT_EQ(*db.get("npc")->if_string(), "Ada");
    EXPECT_EQ(*db.get("Ada_was_last_spoken_to")->if_i64(), 86400);
}
