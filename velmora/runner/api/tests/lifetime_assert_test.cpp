/*
 * Checks the assert, lifetime and format builtins by running script text through a FrameScripts
 * fixture and comparing what the script prints or logs. The fixture registers all three builtin
 * sets before each test. Its outcomes helper runs a list of zero-argument functions in order and
 * prints one line per function, either the returned value or "failed: " plus the error. The tests
 * cover which values count as true, how failure messages are formatted, the default messages, what
 * a passing assertion returns, loose equality, and storing frame-finish and exception-state
 * callables. The last test runs a frame after game_end.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/kle/engine.hpp"
#include "velmora/runner/api/assert.hpp"
#include "velmora/runner/api/format.hpp"
#include "velmora/runner/api/lifetime.hpp"
#include "velmora/world/testing/frame_scripts.hpp"

namespace velmora::runner::api {
namespace {

using world::testing::FrameScripts;

// The three registrations run in the constructor, so every test starts with the same builtins;
// EXPECT rather than ASSERT lets the test go on and show its own mismatch if one of them fails.
class Scripts : public ::testing::Test {
protected:
    Scripts() {
        EXPECT_TRUE(f.scripts.add_builtins(lifetime::lifetime_builtins()));
        EXPECT_TRUE(f.scripts.add_builtins(assert::assert_builtins()));
        EXPECT_TRUE(f.scripts.add_builtins(format::format_builtins()));
    }
    // Runs each expression inside try and prints its value, or the message of its error.
    std::string outcomes(const std::string& expressions) {
        // The caller's text is spliced into an array literal, so it must be a list of function
        // expressions; the tests end each list with a trailing comma, which the literal accepts.
        return f.run("var cases = [" + expressions + R"gml(];
            for (var i = 0; i < array_length(cases); i++) {
                try { print(cases[i]()); } catch (e) { print("failed: " + string(e)); }
            })gml");
    }
    // Holds the script host and engine that run, frame and take_log act on; one instance lives for
    // each test.
    FrameScripts f;
};

TEST_F(Scripts, AssertReadsItsConditionByTruth) {
    EXPECT_EQ(outcomes(R"gml(
        function() { return assert(1); },
        function() { return assert(0.51); },
        function() { return assert(""); },
        function() { return assert([]); },
        function() { return assert(0); },
        function() { return assert(-1); },
        function() { return assert(0.5); },
        function() { return assert(NaN); },
        function() { return assert(false); },
        function() { return assert(undefined); },
        function() { return assert(); },
    )gml"),
              "undefined\nundefined\nundefined\nundefined\n"
              "failed: Assert failed!\nfailed: Assert failed!\nfailed: Assert failed!\nfailed: Assert failed!\n"
              "failed: Assert failed!\nfailed: Assert failed!\nfailed: Assert failed!\n");
}

// The argument after the condition, or after both operands for assert_eq and assert_neq, must be a
// string; its {} holes take the later arguments in order. A bad format string replaces the
// assertion text with the formatter's own error, e.g. "{} {}" with one value gives "ran out of
// formatting args".
TEST_F(Scripts, AFailedAssertionFormatsItsMessage) {
    EXPECT_EQ(outcomes(R"gml(
        function() { return assert(false, "x = {}", 3); },
        function() { return assert(false, 42); },
        function() { return assert(false, "{} {}", 1); },
        function() { return assert(false, "{", 1); },
        function() { return assert(false, "a}b"); },
        function() { return assert_eq(1, 2, "{} vs {}", "one", [2]); },
        function() { return assert_neq(1, 1, "same {}", 1.5); },
        function() { return assert_defined(undefined, "missing {}", "x"); },
        function() { return assert_defined(undefined, 7); },
    )gml"),
              "failed: x = 3\n"
              "failed: expected a string for error message\n"
              "failed: ran out of formatting args\n"
              "failed: unclosed `{` in format expression\n"
              "failed: unexpected `}`\n"
              "failed: one vs [2]\n"
              "failed: same 1.5\n"
              "failed: missing x\n"
              "failed: expected a string for error message\n");
}

// assert_eq and assert_neq check for the left operand and then the right one before they compare.
// The default message prints the operands unquoted, so "a" shows as a. Both assert_defined calls
// expect the exact text the builtin produces.
TEST_F(Scripts, DefaultMessagesShowTheOperands) {
    EXPECT_EQ(outcomes(R"gml(
        function() { return assert_eq(); },
        function() { return assert_eq(1); },
        function() { return assert_neq(); },
        function() { return assert_neq(1); },
        function() { return assert_eq(1, 2); },
        function() { return assert_eq("a", 2.5); },
        function() { return assert_neq(1, 1); },
        function() { return assert_defined(undefined); },
        function() { return assert_defined(); },
    )gml"),
              "failed: no lhs provided\n"
              "failed: no rhs provided\n"
              "failed: no lhs provided\n"
              "failed: no rhs provided\n"
              "failed: Values do not match: lhs 1 rhs 2\n"
              "failed: Values do not match: lhs a rhs 2.5\n"
              "failed: Values match: lhs 1 rhs 1\n"
              "failed: Value is defined: undefined!\n"
              "failed: Value is defined: undefined!\n");
}

// A passing assertion hands back the arguments it did not read.
TEST_F(Scripts, PassingAssertionsReturnTheirUnreadArguments) {
    // Only the first unread argument comes back: a() yields "first" and not "second".
    // assert_defined instead returns the value it checked, so 0 and false come back and the extra
    // "w" is dropped.
    EXPECT_EQ(f.run(R"gml(
        print(assert(true, "s"));
        print(assert(1));
        print(assert_eq(1, 1.0, "m"));
        print(assert_neq(1, 2));
        print(assert_defined(0), assert_defined(false), assert_defined("v", "w"));
        var a = function() { return assert(true, "first", "second"); };
        print(a());
    )gml"),
              "s\nundefined\nm\nundefined\n0 false v\nfirst\n");
}

// Int and float compare by value (1 and 1.0, 2^60 written both ways), true equals 1, and strings
// compare by content. NaN never equals itself, 0 and "0" differ, and 9007199254740993 (2^53 + 1)
// differs from 9007199254740992.0, so an integer is not rounded to a double before the comparison.
TEST_F(Scripts, EqualityFollowsTheLooseRelation) {
    EXPECT_EQ(outcomes(R"gml(
        function() { return assert_eq(1, 1.0); },
        function() { return assert_eq(true, 1); },
        function() { return assert_eq(undefined, undefined); },
        function() { return assert_eq("ab", "a" + "b"); },
        function() { return assert_eq(1152921504606846976, 1152921504606846976.0); },
        function() { return assert_eq(NaN, NaN); },
        function() { return assert_eq(0, "0"); },
        function() { return assert_eq(undefined, false); },
        function() { return assert_eq(9007199254740993, 9007199254740992.0); },
        function() { return assert_neq(9007199254740993, 9007199254740992.0); },
    )gml"),
              "undefined\nundefined\nundefined\nundefined\nundefined\n"
              "failed: Values do not match: lhs NaN rhs NaN\n"
              "failed: Values do not match: lhs 0 rhs 0\n"
              "failed: Values do not match: lhs undefined rhs false\n"
              "failed: Values do not match: lhs 9007199254740993 rhs 9007199254740992\n"
              "undefined\n");
}

// Arrays compare by identity: two equal literals fail, while one array compared with itself
// passes. Only the message prefix is checked because the array's printed form continues after
// "<array".
TEST_F(Scripts, ArraysWithEqualContentsAreNotEqual) {
    const std::string out = f.run("try { assert_eq([1], [1]); } catch (e) { print(string(e)); }");
    EXPECT_EQ(out.rfind("Values do not match: lhs <array", 0), 0u) << out;
    EXPECT_EQ(f.run("var a = [1]; print(assert_eq(a, a));"), "undefined\n");
}

// The function set with provide_formatting_function is given the spec "x" taken from "{x}". When
// it throws, that error takes the place of the assertion's message.
TEST_F(Scripts, AFormattingFunctionsErrorIsTheAssertionsError) {
    const std::string out = f.run(R"gml(
        provide_formatting_function(function(spec, v) { throw "bad " + spec; });
        try { assert(false, "{x}", 1); } catch (e) { print(string(e)); }
    )gml");
    // The script's error, with its call stack.
    EXPECT_EQ(out.rfind("script error: `bad x`\nVM backtrace:\n", 0), 0u) << out;
}

// Only closures and builtin callbacks such as print are accepted. Other values, and a missing
// argument, fail with a type error that names the type found.
TEST_F(Scripts, StoringACallableNeedsAClosureOrCallback) {
    EXPECT_EQ(outcomes(R"gml(
        function() { return frame_finish(5); },
        function() { return frame_finish(); },
        function() { return exception_state("f"); },
        function() { return exception_state(function() {}); },
        function() { return frame_finish(print); },
    )gml"),
              "failed: type error, expected callback or closure, found integer\n"
              "failed: type error, expected callback or closure, found undefined\n"
              "failed: type error, expected callback or closure, found string\n"
              "undefined\nundefined\n");
    // The two accepted calls leave their callables stored on the host.
    EXPECT_FALSE(f.host->callback_state.exception_state.empty());
    EXPECT_FALSE(f.host->callback_state.frame_finish.empty());
}

// The frame runs on after `game_end`: later step events, the draw lists and the second of two
// frame-finish callables.
TEST_F(Scripts, GameEndLetsTheFrameFinish) {
    // The setup only defines objects and registers callables, so it prints nothing; the logs go to
    // take_log.
    ASSERT_EQ(f.run(R"gml(
        var quitter = test_object("obj_quitter", undefined, {
            step: function() { log("Step quitter"); game_end(); game_end(); },
            draw: function() { log("Draw quitter"); },
        });
        var bystander = test_object("obj_other", undefined, { step: function() { log("Step other"); } });
        test_create(quitter, 0, 0);
        test_create(bystander, 0, 0);
        test_draw_to_screen(function() { log("draw_to_screen"); });
        frame_finish(function() { log("first frame_finish"); });
        frame_finish(function() { log("second frame_finish"); });
    )gml"),
              "");
    // Calling game_end inside a step event does not set quit until a frame actually runs the step.
    EXPECT_FALSE(f.engine.engine->quit);
    f.frame();
    EXPECT_TRUE(f.engine.engine->quit);
    const std::string log = f.take_log();
    EXPECT_NE(log.find("Step quitter\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Step other\n"), std::string::npos) << log;
    // The draw event, then the draw_to_screen callable, then the later frame_finish callable run
    // in this order within the same frame.
    EXPECT_NE(log.find("Draw quitter\ndraw_to_screen\nsecond frame_finish\n"), std::string::npos) << log;
    // The first frame_finish callable never runs; only the later registration is called.
    EXPECT_EQ(log.find("first frame_finish"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmora::runner::api
