/*
 * Tests how compiled writes change a Database. `apply_writes` runs a list of writes in order, and
 * `write_back` runs a single write. A write that expires also queues its undo in an `Expirator`,
 * and `expire_due` later applies whatever has fallen due. Each test builds a fresh `Env`, fills
 * the database, applies writes and compares each fact's JSON form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "t2/database/write_back.hpp"
#include "t2/testing/log_capture.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

// The name must parse as a template, since the optional is dereferenced unchecked. Defaults make a
// plain Set that never expires.
Write make_write(std::string_view name, WorldFact value, WriteOperator op = WriteOperator::Set,
                 std::optional<uint64_t> expires = std::nullopt) {
    Write w;
    w.name = *parse_template(name);
    w.value = std::move(value);
    w.op = op;
    w.expires = expires;
    return w;
}

// "absent" can never equal a serialized fact, so a missing name fails any JSON expectation.
std::string fact_text(const Database& db, std::string_view name) {
    const WorldFact* fact = db.get(name);
    if (!fact) return "absent";
    std::string out;
    serialize_world_fact(out, *fact);
    return out;
}

// The three pieces every write call takes. `init` holds the declared values that undoing a Set
// restores.
struct Env {
    Database db;
    Expirator queue;
    NameMap<InitFact> init;
};

}  // namespace

// An add or subtract on a missing or non-float fact starts from zero. So seven's i64 7 plus 1
// gives 1.0, and text's string minus 2 gives -2.0.
TEST(WriteBack, SetAddAndSubtract) {
    Env env;
    env.db.insert(std::string_view("seven"), WorldFact::i64(7));
    env.db.insert(std::string_view("text"), WorldFact::string("x"));
    env.db.insert(std::string_view("half"), WorldFact::f32(0.5f));
    const std::vector<Write> writes = {
        make_write("set", WorldFact::string("value")),
        make_write("missing", WorldFact::f32(1.5f), WriteOperator::Add),
        make_write("seven", WorldFact::f32(1), WriteOperator::Add),
        make_write("text", WorldFact::f32(2), WriteOperator::Subtract),
        make_write("half", WorldFact::f32(0.25f), WriteOperator::Subtract),
        // An integer amount is taken as the nearest float.
        make_write("whole", WorldFact::i64(16777217), WriteOperator::Add),
    };
    // No write here expires, so nothing is queued.
    apply_writes(env.db, 0, env.queue, env.init, writes);
    EXPECT_EQ(fact_text(env.db, "set"), R"({"type":"string","content":"value"})");
    EXPECT_EQ(fact_text(env.db, "missing"), R"({"type":"float","content":1.5})");
    EXPECT_EQ(fact_text(env.db, "seven"), R"({"type":"float","content":1.0})");
    EXPECT_EQ(fact_text(env.db, "text"), R"({"type":"float","content":-2.0})");
    EXPECT_EQ(fact_text(env.db, "half"), R"({"type":"float","content":0.25})");
    // 16777217 is 2^24+1, which a float cannot hold; the nearest float is 16777216.
    EXPECT_EQ(fact_text(env.db, "whole"), R"({"type":"float","content":16777216.0})");
    EXPECT_TRUE(env.queue.empty());
}

// The capture takes the warning logged when `<n>_copy` renders its name from the float `n`.
TEST(WriteBack, WritesOfAListSeeEachOther) {
    LogCapture log("t2::database");
    Env env;
    apply_writes(env.db, 0, env.queue, env.init,
                 std::vector<Write>{make_write("n", WorldFact::f32(10)),
                                    make_write("n", WorldFact::f32(2.5f), WriteOperator::Add),
                                    make_write("<n>_copy", WorldFact::f32(1))});
    // 10 set, then 2.5 added onto it.
    EXPECT_EQ(fact_text(env.db, "n"), R"({"type":"float","content":12.5})");
    // The name of the third write rendered from the second's result.
    EXPECT_EQ(fact_text(env.db, "12.5_copy"), R"({"type":"float","content":1.0})");
}

// Each undo falls due at now plus expires: 1000+3600=4600 and 1000+60=1060. An expiry of 0 is due
// at once, at 1000. UINT64_MAX-5 plus 1000 saturates to UINT64_MAX. Entries keep the order of the
// writes.
TEST(WriteBack, ExpiringWritesQueueTheirUndo) {
    Env env;
    // The initial value 0 is what undoing the Set of `declared` writes back.
    env.init.emplace("declared", InitFact{WorldFact::f32(0), 1, std::nullopt});
    env.db.insert(std::string_view("npc"), WorldFact::string("Ada"));
    apply_writes(env.db, 1000, env.queue, env.init,
                 std::vector<Write>{
                     make_write("<npc>_mood", WorldFact::f32(2), WriteOperator::Subtract, 3600),
                     make_write("declared", WorldFact::f32(5), WriteOperator::Set, 60),
                     make_write("undeclared", WorldFact::string("on"), WriteOperator::Set, 0),
                     make_write("points", WorldFact::i64(3), WriteOperator::Add, 10),
                     make_write("forever", WorldFact::f32(1), WriteOperator::Set, UINT64_MAX - 5),
                 });
    // A Subtract is undone by an Add of the same amount. A Set goes back to the declared value, or
    // to undefined when undeclared. The i64 3 added to points is subtracted again as float 3.0.
    EXPECT_EQ(serialize_expirator(env.queue),
              "[[4600,{\"WriteBack\":{\"lhs\":\"Ada_mood\",\"rhs\":{\"type\":\"float\",\"content\":2.0},"
              "\"operator\":\"Add\"}}],"
              "[1060,{\"WriteBack\":{\"lhs\":\"declared\",\"rhs\":{\"type\":\"float\",\"content\":0.0},"
              "\"operator\":\"Set\"}}],"
              "[1000,{\"WriteBack\":{\"lhs\":\"undeclared\",\"rhs\":{\"type\":\"undefined\"},\"operator\":\"Set\"}}],"
              "[1010,{\"WriteBack\":{\"lhs\":\"points\",\"rhs\":{\"type\":\"float\",\"content\":3.0},"
              "\"operator\":\"Subtract\"}}],"
              "[18446744073709551615,{\"WriteBack\":{\"lhs\":\"forever\",\"rhs\":{\"type\":\"undefined\"},"
              "\"operator\":\"Set\"}}]]");

    // The undo brings the facts back: the amount out again, the initial value, undefined.
    expire_due(env.queue, 5000, env.db);
    // From absent: 0 - 2 = -2, then the undo adds 2, giving 0.0.
    EXPECT_EQ(fact_text(env.db, "Ada_mood"), R"({"type":"float","content":0.0})");
    EXPECT_EQ(fact_text(env.db, "declared"), R"({"type":"float","content":0.0})");
    EXPECT_EQ(fact_text(env.db, "undeclared"), R"({"type":"undefined"})");
    // 3 added, then 3.0 subtracted.
    EXPECT_EQ(fact_text(env.db, "points"), R"({"type":"float","content":0.0})");
    // 5000 is below UINT64_MAX, so that entry stays queued.
    EXPECT_EQ(env.queue.size(), 1u);  // the saturated one never falls due
}

// A query that yields undefined, nothing or a number is rendered as text and the write still goes
// ahead. Missing and undefined both render as "undefined", and 3 as "3".
TEST(WriteBack, NamesFromNonTextsAreWrittenWithAWarning) {
    LogCapture log("t2::database");
    Env env;
    env.db.insert(std::string_view("npc"), WorldFact::undefined());
    env.db.insert(std::string_view("day"), WorldFact::i64(3));
    write_back(make_write("<npc>_hearts", WorldFact::f32(1)), 0, env.db, env.queue, env.init);
    write_back(make_write("<missing>_x", WorldFact::f32(1)), 0, env.db, env.queue, env.init);
    write_back(make_write("day_<day>", WorldFact::f32(1)), 0, env.db, env.queue, env.init);
    write_back(make_write("quiet_<day>", WorldFact::f32(1)), 0, env.db, env.queue, env.init);
    EXPECT_EQ(fact_text(env.db, "undefined_hearts"), R"({"type":"float","content":1.0})");
    EXPECT_EQ(fact_text(env.db, "undefined_x"), R"({"type":"float","content":1.0})");
    EXPECT_EQ(fact_text(env.db, "day_3"), R"({"type":"float","content":1.0})");
    const std::string lines = log.text();
    EXPECT_NE(lines.find("warning FAILED TO RESOLVE: `<npc>_hearts`! Resolved it to `undefined_hearts`! This is "
                         "almost definitely a bad thing!\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("warning FAILED TO RESOLVE: `day_<day>`! Resolved it to `day_3`!"), std::string::npos);
    // One warning line for each of the four writes above, `quiet_<day>` included.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);

    // A name of text parts only logs nothing.
    LogCapture quiet("t2::database");
    env.db.insert(std::string_view("who"), WorldFact::string("Ada"));
    write_back(make_write("<who>_ok", WorldFact::f32(1)), 0, env.db, env.queue, env.init);
    EXPECT_EQ(quiet.text(), "");
}
