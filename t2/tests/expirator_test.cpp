/*
 * Tests the expirator, a queue of write-backs and actions keyed by a due time in seconds.
 * `expire_due` moves the queue's clock to the given time, applies due write-backs to the fact map,
 * and returns due actions earliest first, keeping insertion order within one second. An entry
 * inserted for a time before the clock is queued at the clock but listed and saved with its own
 * due time, and `kNeverDue` never falls due. Further tests cover slot reuse, clearing, and JSON
 * text that must read back into the same entries, where a bad text fails as a whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "anvil/util/spdlog.hpp"
#include "anvil/util/testing/golden.hpp"
#include "t2/database/expirator.hpp"
#include "t2/diagnostics/log.hpp"

using namespace t2;

namespace {

using K = ActionKind;

// Builds a write-back of `rhs` onto the fact `lhs` with the given operator.
ExpirationWriteBack write_back(std::string lhs, WorldFact rhs, WriteOperator op) {
    return ExpirationWriteBack{std::move(lhs), std::move(rhs), op};
}

// Gold actions serve as entries whose amount is their id, so order can be read back from the
// amounts.
Action gold(int64_t amount) { return Action::make<K::Gold>(amount); }

// Reads every action as gold, so it only suits queues holding gold actions.
std::vector<int64_t> gold_amounts(const std::vector<Action>& actions) {
    std::vector<int64_t> out;
    for (const Action& a : actions) out.push_back(a.get<K::Gold>());
    return out;
}

// Reports a missing fact as a test failure, but still returns a static undefined fact so the
// caller's comparison can run.
const WorldFact& fact(const FactMap& facts, std::string_view name) {
    const WorldFact* f = facts.get(name);
    if (!f) ADD_FAILURE() << "no fact " << name;
    static const WorldFact undefined;
    return f ? *f : undefined;
}

// Golden files live under the source tree, beside the tests.
std::string golden_path(const std::string& name) {
    return anvil::test_support::source_dir() + "/t2/tests/golden/" + name;
}

// A queue with one entry of every kind: write-backs with each operator and each value kind, and
// one action of each of the twenty kinds.
Expirator every_entry_kind() {
    // Due times start at 1000 and rise by one per entry, so the listing order is fixed. The string
    // with quotes checks that the text output escapes them.
    Expirator queue;
    uint64_t due = 1000;
    expirator_insert(queue, due++, write_back("mood", WorldFact::string("glad \"very\""), WriteOperator::Set));
    expirator_insert(queue, due++, write_back("hearts", WorldFact::f32(2.5f), WriteOperator::Add));
    expirator_insert(queue, due++, write_back("hearts", WorldFact::f32(0.1f), WriteOperator::Subtract));
    expirator_insert(queue, due++, write_back("met", WorldFact::i64(-3), WriteOperator::Set));
    expirator_insert(queue, due++, write_back("<alice>_seen", WorldFact::undefined(), WriteOperator::Set));
    expirator_insert(queue, due++, write_back("whole", WorldFact::f32(5.0f), WriteOperator::Add));
    const Action actions[] = {
        Action::make<K::Item>(ItemsData{"apple", 3}),
        Action::make<K::Gold>(int64_t(-50)),
        Action::make<K::HeartPoints>(HeartPointData{"alice", 1.0f}),
        Action::make<K::Animation>(AnimationData{"bob", "wave"}),
        Action::make<K::Outfit>(OutfitData{"bob", "coat"}),
        Action::make<K::Bark>(BarkRequestData{std::nullopt, "hello", BubbleKind::Speech}),
        Action::make<K::UnlockRecipe>("pie"),
        Action::make<K::Cutscene>("intro"),
        Action::make<K::Activity>(ActivityData{"carol", "fishing"}),
        Action::make<K::Routine>(RoutineData{"dave", std::nullopt}),
        Action::make<K::CanTalk>(std::optional<std::string>("erin")),
        Action::make<K::SpokeTo>(std::nullopt),
        Action::make<K::Speaker>("Alice"),
        Action::make<K::Portrait>("alice_happy"),
        Action::make<K::Effect>("shake"),
        Action::make<K::NoSpeaker>(),
        Action::make<K::RenameSpeaker>("Stranger"),
        Action::make<K::Prop>(Point{"town", "well"}),
        Action::make<K::DestroyProp>(Point{"farm", "barn"}),
        Action::make<K::Blackout>(int64_t(3)),
    };
    for (const Action& a : actions) expirator_insert(queue, due++, a);
    // The largest due time, which never falls due.
    expirator_insert(queue, kNeverDue, gold(1));
    return queue;
}

// Compares two queues entry by entry in listing order. The size is asserted first so the index
// stays in range for both.
void expect_same_entries(const Expirator& a, const Expirator& b) {
    auto x = expirator_entries(a), y = expirator_entries(b);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].due, y[i].due) << i;
        EXPECT_TRUE(same_expiration(x[i].expiration, y[i].expiration)) << i;
    }
}

}  // namespace

// The three entries due at 100 come out in insertion order (100, 101, 102) after the one at 50.
// The entry due at 200 stays, and the clock becomes 120.
TEST(Expirator, DueEntriesComeEarliestFirstAndSameSecondInInsertionOrder) {
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, 100, gold(100));
    expirator_insert(queue, 50, gold(50));
    expirator_insert(queue, 200, gold(200));
    expirator_insert(queue, 100, gold(101));
    expirator_insert(queue, 100, gold(102));
    EXPECT_EQ(gold_amounts(expire_due(queue, 120, facts)), (std::vector<int64_t>{50, 100, 101, 102}));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.current_time(), 120u);
    // 199 is still before 200, so nothing falls due.
    EXPECT_TRUE(expire_due(queue, 199, facts).empty());
    EXPECT_EQ(gold_amounts(expire_due(queue, 200, facts)), (std::vector<int64_t>{200}));
    EXPECT_TRUE(queue.empty());
}

// Moves the clock to 120 first, so the entry due at 90 lies in the past when it is inserted.
TEST(Expirator, AnEntryForAPastTimeFallsDueAtTheNextCall) {
    Expirator queue;
    FactMap facts;
    EXPECT_TRUE(expire_due(queue, 120, facts).empty());
    expirator_insert(queue, 90, gold(90));
    ASSERT_EQ(expirator_entries(queue).size(), 1u);
    // Listed and saved with its own deadline, though it is queued at the current time.
    EXPECT_EQ(expirator_entries(queue)[0].due, 90u);
    const std::string saved = serialize_expirator(queue);
    EXPECT_TRUE(saved.starts_with("[[90,")) << saved;
    // Queued at the clock time 120, the entry falls due at the next call that reaches 120.
    EXPECT_EQ(gold_amounts(expire_due(queue, 120, facts)), (std::vector<int64_t>{90}));
    // Due 0 falls due at the first call.
    expirator_insert(queue, 0, gold(0));
    EXPECT_EQ(gold_amounts(expire_due(queue, 500, facts)), (std::vector<int64_t>{0}));
}

// Even with the clock at `kNeverDue` itself, only the entry one second earlier falls due.
TEST(Expirator, TheLargestDueTimeNeverFallsDue) {
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, kNeverDue, gold(1));
    expirator_insert(queue, kNeverDue - 1, gold(2));
    EXPECT_EQ(gold_amounts(expire_due(queue, kNeverDue, facts)), (std::vector<int64_t>{2}));
    EXPECT_EQ(queue.size(), 1u);
}

// Gold 1 is due at 1000 from the start, and gold 2 and gold 3 join it later. Gold 4, asked for 5,
// is clamped to the clock's 999 and so comes out first: 4, 1, 2, 3.
TEST(Expirator, OneSecondsEntriesKeepInsertionOrderWhateverTheQueueDidBetween) {
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, 10, gold(10));
    expirator_insert(queue, 1000, gold(1));
    EXPECT_EQ(gold_amounts(expire_due(queue, 10, facts)), (std::vector<int64_t>{10}));
    expirator_insert(queue, 1000, gold(2));
    expirator_insert(queue, 999, gold(999));
    EXPECT_EQ(gold_amounts(expire_due(queue, 999, facts)), (std::vector<int64_t>{999}));
    expirator_insert(queue, 1000, gold(3));
    expirator_insert(queue, 5, gold(4));  // clamped to 999, so due before the others
    EXPECT_EQ(gold_amounts(expire_due(queue, 1000, facts)), (std::vector<int64_t>{4, 1, 2, 3}));
}

// After the clock goes back to 50, a new entry due at 60 is not clamped up to 100. The entries at
// 60 keep insertion order, and the one at 300 still waits for 300.
TEST(Expirator, AClockSetBackStillTakesEntriesInOrder) {
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, 100, gold(100));
    expirator_insert(queue, 300, gold(300));
    EXPECT_EQ(gold_amounts(expire_due(queue, 100, facts)), (std::vector<int64_t>{100}));
    EXPECT_TRUE(expire_due(queue, 50, facts).empty());
    EXPECT_EQ(queue.current_time(), 50u);
    expirator_insert(queue, 60, gold(60));
    expirator_insert(queue, 200, gold(200));
    expirator_insert(queue, 60, gold(61));
    EXPECT_EQ(gold_amounts(expire_due(queue, 250, facts)), (std::vector<int64_t>{60, 61, 200}));
    EXPECT_EQ(gold_amounts(expire_due(queue, 300, facts)), (std::vector<int64_t>{300}));
}

// Random inserts and clock moves against a plain list sorted by due time and insertion.
TEST(Expirator, AgreesWithASortedListModel) {
    // A fixed seed keeps the run repeatable: 50 rounds of 400 steps, where about six picks in ten
    // insert and the rest move the clock.
    std::mt19937_64 rng(4646);
    for (int round = 0; round < 50; ++round) {
        Expirator queue;
        FactMap facts;
        struct Model {
            uint64_t due, sequence;
            int64_t id;
        };
        std::vector<Model> model;
        uint64_t now = 0, sequence = 0;
        int64_t next_id = 0;
        for (int step = 0; step < 400; ++step) {
            uint64_t pick = rng() % 10;
            if (pick < 6) {
                uint64_t due;
                switch (rng() % 5) {
                    case 0: due = now + rng() % 8; break;                     // soon, often the same second
                    // When the clock is at 50 or less, a "past" due time becomes 0.
                    case 1: due = now > 50 ? now - rng() % 50 : 0; break;    // already past
                    case 2: due = now + (rng() % 100000) * 1000; break;       // far ahead
                    // Any 64-bit due time, with one case in four set to the never-due time.
                    case 3: due = rng() % 4 == 0 ? kNeverDue : rng(); break;  // anywhere
                    default: due = now + rng() % 300; break;
                }
                // The model clamps to the clock as read before the insert, as the queue was shown
                // to do.
                uint64_t clamped = std::max(due, queue.current_time());
                expirator_insert(queue, due, gold(next_id));
                model.push_back({clamped, sequence++, next_id++});
            } else {
                // One clock move in eight goes back, by up to 500 or down to 0. The rest go
                // forward, by up to 200 or, one time in four, by up to a million.
                if (rng() % 8 == 0) now = now > 500 ? now - rng() % 500 : 0;  // set back
                else now += rng() % 4 == 0 ? rng() % 1000000 : rng() % 200;
                std::vector<int64_t> expected;
                // Orders the model by due time and then by insertion sequence, the order the queue
                // must give.
                std::stable_sort(model.begin(), model.end(), [](const Model& a, const Model& b) {
                    return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
                });
                std::vector<Model> rest;
                for (const Model& m : model) {
                    // Entries due by `now` are expected, except never-due ones; everything else
                    // stays in the model.
                    if (m.due <= now && m.due != kNeverDue) expected.push_back(m.id);
                    else rest.push_back(m);
                }
                model = std::move(rest);
                ASSERT_EQ(gold_amounts(expire_due(queue, now, facts)), expected) << "round " << round << " step " << step;
                // After each expiry the queue and the model must hold the same number of entries.
                ASSERT_EQ(queue.size(), model.size());
            }
        }
    }
}

// Each row starts from one fact `x`, applies one write-back and checks the result. `Add` and
// `Subtract` on a float add to it, while a missing, i64 or string fact counts as nothing, so 3
// plus 2 gives 2. Arithmetic is in 32-bit floats: 16777216 + 1 stays 16777216. An i64 of 16777217
// becomes the float 16777216, so subtracting it gives -16777216. A string or undefined value
// changes nothing.
TEST(Expirator, WriteBacksApplyInOrder) {
    struct Case {
        const char* name;
        std::optional<WorldFact> before;
        ExpirationWriteBack write;
        WorldFact after;
    };
    const Case cases[] = {
        {"add on a float", WorldFact::f32(3), write_back("x", WorldFact::f32(2), WriteOperator::Add), WorldFact::f32(5)},
        {"add on an i64", WorldFact::i64(3), write_back("x", WorldFact::f32(2), WriteOperator::Add), WorldFact::f32(2)},
        {"add on nothing", std::nullopt, write_back("x", WorldFact::f32(2), WriteOperator::Add), WorldFact::f32(2)},
        {"add on a string", WorldFact::string("s"), write_back("x", WorldFact::f32(1.5f), WriteOperator::Add),
         WorldFact::f32(1.5f)},
        {"subtract on nothing", std::nullopt, write_back("x", WorldFact::f32(2), WriteOperator::Subtract),
         WorldFact::f32(-2)},
        {"set undefined", WorldFact::f32(3), write_back("x", WorldFact::undefined(), WriteOperator::Set),
         WorldFact::undefined()},
        {"set a string over a float", WorldFact::f32(3), write_back("x", WorldFact::string("y"), WriteOperator::Set),
         WorldFact::string("y")},
        {"add in 32-bit floats", WorldFact::f32(16777216), write_back("x", WorldFact::f32(1), WriteOperator::Add),
         WorldFact::f32(16777216)},
        // Saved texts may hold values the runtime never schedules for arithmetic.
        {"add an i64", WorldFact::f32(1), write_back("x", WorldFact::i64(2), WriteOperator::Add), WorldFact::f32(3)},
        {"subtract an i64", std::nullopt, write_back("x", WorldFact::i64(16777217), WriteOperator::Subtract),
         WorldFact::f32(-16777216)},
        {"add a string", WorldFact::i64(7), write_back("x", WorldFact::string("2"), WriteOperator::Add),
         WorldFact::i64(7)},
        {"subtract undefined", WorldFact::f32(4), write_back("x", WorldFact::undefined(), WriteOperator::Subtract),
         WorldFact::f32(4)},
    };
    for (const Case& c : cases) {
        Expirator queue;
        FactMap facts;
        if (c.before) facts.insert(std::string_view("x"), *c.before);
        expirator_insert(queue, 10, c.write);
        // Write-backs are applied to the facts but never returned as due actions.
        EXPECT_TRUE(expire_due(queue, 10, facts).empty()) << c.name;
        EXPECT_TRUE(same_world_fact(fact(facts, "x"), c.after))
            << c.name << ": " << world_fact_display(fact(facts, "x"));
    }

    // A later write-back sees an earlier one's result.
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, 5, write_back("x", WorldFact::f32(1), WriteOperator::Set));
    expirator_insert(queue, 6, write_back("x", WorldFact::f32(2), WriteOperator::Add));
    expirator_insert(queue, 6, write_back("x", WorldFact::f32(0.5f), WriteOperator::Subtract));
    expirator_insert(queue, 7, gold(1));
    EXPECT_EQ(expire_due(queue, 7, facts).size(), 1u);
    EXPECT_TRUE(same_world_fact(fact(facts, "x"), WorldFact::f32(2.5f)));
}

// Attaches a stream sink to the database logger to capture the warning the string arithmetic logs.
TEST(Expirator, AStringArithmeticWriteBackWarns) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    spdlog::logger& logger = database_log();
    logger.sinks().push_back(sink);
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, 1, write_back("mood", WorldFact::string("x"), WriteOperator::Add));
    (void)expire_due(queue, 1, facts);
    // Detached right away, since the sink writes into the local `log`.
    logger.sinks().pop_back();
    EXPECT_NE(log.str().find("cannot add the string value of a saved write-back to fact `mood`; it keeps its value"),
              std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("warning"), std::string::npos);
    // The failed addition does not create the fact.
    EXPECT_EQ(facts.get("mood"), nullptr);
}

// Slots are numbered in insertion order here, and listing and saving follow slot order, not due
// time.
TEST(Expirator, FreedSlotsAreReusedAndListedInSlotOrder) {
    Expirator queue;
    FactMap facts;
    expirator_insert(queue, 30, gold(1));  // slot 0
    expirator_insert(queue, 10, gold(2));  // slot 1
    expirator_insert(queue, 20, gold(3));  // slot 2
    (void)expire_due(queue, 20, facts);    // frees slot 1, then slot 2
    // Expiring at 20 frees slot 1 and then slot 2. New entries take the last freed slot first, so
    // the listing reads 30, 50, 40.
    expirator_insert(queue, 40, gold(4));  // slot 2, the last freed
    expirator_insert(queue, 50, gold(5));  // slot 1
    auto entries = expirator_entries(queue);
    std::vector<uint64_t> dues;
    for (const auto& e : entries) dues.push_back(e.due);
    EXPECT_EQ(dues, (std::vector<uint64_t>{30, 50, 40}));
    EXPECT_EQ(serialize_expirator(queue),
              R"([[30,{"Action":{"type":"gold","content":1}}],[50,{"Action":{"type":"gold","content":5}}],)"
              R"([40,{"Action":{"type":"gold","content":4}}]])");
    // Clearing empties the queue and resets its clock to 0, and an empty queue saves as `[]`.
    expirator_clear(queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.current_time(), 0u);
    EXPECT_EQ(serialize_expirator(queue), "[]");
}

// Saves every kind of entry, checks the text against a golden file, and reads it back. The result
// must match a fresh queue and save to the same text.
TEST(ExpiratorText, EveryEntryKindSurvivesWriteClearRead) {
    Expirator queue = every_entry_kind();
    std::string text = serialize_expirator(queue);
    anvil::test_support::expect_golden(golden_path("expirator_every_kind.json"), text + "\n");
    // Cleared before reading, so the read-back queue owes nothing to the original.
    expirator_clear(queue);
    auto back = expirator_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().detail;
    expect_same_entries(*back, every_entry_kind());
    EXPECT_EQ(serialize_expirator(*back), text);
    // A queue read from text starts with its clock at 0.
    EXPECT_EQ(back->current_time(), 0u);
}

// The reader accepts an array of [due, entry] pairs or an object keyed by due time, with any
// whitespace and due times up to 2^64 - 1. Object keys that do not read as a due time (`soon`, the
// empty string, `+`, `-1`, `1.0`, 2^64) are skipped rather than failing, while `+7` reads as 7.
// For a repeated key, the last value stays.
TEST(ExpiratorText, ReaderForms) {
    struct Case {
        std::string text;
        std::vector<std::pair<uint64_t, int64_t>> gold;  // due time and amount, in listing order
    };
    const std::string g1 = R"({"Action":{"type":"gold","content":1}})";
    const std::string g2 = R"({"Action":{"type":"gold","content":2}})";
    const Case cases[] = {
        {"[]", {}},
        {"{}", {}},
        {" [ ] \n\t\r", {}},
        {"[[0," + g1 + "]]", {{0, 1}}},
        {"[\n  [18446744073709551615, " + g1 + "],\n  [5," + g2 + "]\n]", {{18446744073709551615ull, 1}, {5, 2}}},
        {R"({"30":)" + g1 + R"(,"soon":)" + g2 + "}", {{30, 1}}},
        {R"({"+7":)" + g1 + R"(,"":)" + g2 + R"(,"+":)" + g2 + R"(,"-1":)" + g2 + R"(,"1.0":)" + g2 + "}", {{7, 1}}},
        {R"({"18446744073709551616":)" + g1 + R"(,"9":)" + g2 + "}", {{9, 2}}},
        {R"({"9":)" + g1 + R"(,"3":)" + g2 + R"(,"9":)" + g2 + "}", {{3, 2}, {9, 2}}},  // the last of a key stays
    };
    for (const Case& c : cases) {
        auto queue = expirator_from_json(c.text);
        ASSERT_TRUE(queue.has_value()) << c.text << ": " << queue.error().detail;
        std::vector<std::pair<uint64_t, int64_t>> got;
        for (const auto& e : expirator_entries(*queue))
            got.emplace_back(e.due, std::get<Action>(e.expiration).get<K::Gold>());
        EXPECT_EQ(got, c.gold) << c.text;
    }
    // A write-back as an array of its three members, or with them in any order among other keys.
    auto arrays = expirator_from_json(
        R"([[1,{"WriteBack":["a",{"type":"float","content":2},"Add"]}],)"
        R"([2,{"WriteBack":{"operator":{"Set":null},"x":[],"rhs":["i64",4],"lhs":"b"}}]])");
    ASSERT_TRUE(arrays.has_value()) << arrays.error().detail;
    auto entries = expirator_entries(*arrays);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(same_expiration(entries[0].expiration, write_back("a", WorldFact::f32(2), WriteOperator::Add)));
    EXPECT_TRUE(same_expiration(entries[1].expiration, write_back("b", WorldFact::i64(4), WriteOperator::Set)));
}

// Each text must fail with the fixed message "failed to deserialize data". They include trailing
// text or a trailing comma, entries of the wrong shape or kind, an entry with two keys, negative,
// fractional, too large or quoted due times, wrong pair sizes, and incomplete actions or
// write-backs. Also covered are a missing, unknown or repeated write-back field, and a JSON array
// held in a string.
TEST(ExpiratorText, BadTextsFailAsAWhole) {
    const std::string g = R"({"Action":{"type":"gold","content":1}})";
    const std::string wb = R"({"WriteBack":{"lhs":"a","rhs":{"type":"undefined"},"operator":"Set"}})";
    const std::string bad[] = {
        "",
        "not json",
        "[[1," + g + "]] x",
        "[[1," + g + "]],",
        R"([[1,"WriteBack"]])",
        R"([[1,{"Other":1}]])",
        "[[1," + g.substr(0, g.size() - 1) + R"(,"WriteBack":{}}]])",  // two keys
        R"([[1,{}]])",
        "[[-1," + g + "]]",
        "[[1.0," + g + "]]",
        "[[18446744073709551616," + g + "]]",
        "[[\"1\"," + g + "]]",
        "[[1]]",
        "[[1," + g + ",2]]",
        "[1]",
        "[[1," + g + "],[2," + R"({"Action":{"type":"gold"}})" + "]]",  // one bad entry loses all
        R"([[1,{"WriteBack":{"lhs":"a","rhs":{"type":"undefined"}}}]])",
        R"([[1,{"WriteBack":{"lhs":"a","rhs":{"type":"undefined"},"operator":"Multiply"}}]])",
        R"([[1,{"WriteBack":{"lhs":"a","lhs":"a","rhs":{"type":"undefined"},"operator":"Set"}}]])",
        R"([[1,{"WriteBack":["a",{"type":"undefined"}]}]])",
        R"({"1":{"Action":{"type":"gold"}}})",  // object values must read too
        R"({"soon":"WriteBack"})",
        "\"[]\"",
        "[[1," + wb + "]]]",
    };
    for (const std::string& text : bad) {
        auto queue = expirator_from_json(text);
        EXPECT_FALSE(queue.has_value()) << text;
        if (!queue) {
            EXPECT_EQ(queue.error().message(), "failed to deserialize data");
        }
    }
    // The same write-back reads on its own, so each failure above comes from the form around it.
    auto good = expirator_from_json("[[1," + wb + "]]");
    EXPECT_TRUE(good.has_value()) << good.error().detail;
}
