/*
 * Tests of the script formatting builtins, run through a frame-script fixture. They cover
 * `fmt`/`format` templates and their error messages, the script-provided function that handles
 * placeholders with text inside the braces, the log-label and dim-text builtins, call-stack
 * trimming against a working directory, and enum member names. Each fixture test registers the
 * format and lifetime builtins, runs script source and compares everything the script printed with
 * one expected string. Many scripts catch errors and print them, so one run checks several
 * outcomes in order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "anvil/compiler/front_end/enums.hpp"
#include "velmora/app/testing/app_testing.hpp"
#include "velmora/runner/api/assert.hpp"
#include "velmora/runner/api/format.hpp"
#include "velmora/runner/api/lifetime.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/testing/frame_scripts.hpp"

namespace velmora::runner::api {
namespace {

using world::testing::FrameScripts;

// Gives each test a fresh FrameScripts with the format and lifetime builtin tables added. A failed
// registration is reported but does not stop the test.
class Format : public ::testing::Test {
protected:
    // Registration happens here, so every test script can call `fmt`,
    // `provide_formatting_function` and the other builtins with no further setup.
    Format() {
        EXPECT_TRUE(f.scripts.add_builtins(format::format_builtins()));
        EXPECT_TRUE(f.scripts.add_builtins(lifetime::lifetime_builtins()));
    }
    // The script host under test: `f.run` returns what the script printed, `f.host` exposes the
    // host's callback state and `f.cx()` the VM context.
    FrameScripts f;
};

// Each case: the arguments of one `fmt` call as script source, and what it gives ("failed: "
// and the message for an error).
struct Case {
    // Spliced verbatim between `fmt(` and `)`, so an empty string calls fmt with no arguments.
    const char* args;
    // The expected printed line without its newline; the loop below appends it.
    const char* result;
};

// All cases go into one script and run in order in a single `f.run`. Each call is wrapped in
// try/catch, so an error prints a line instead of stopping the cases after it.
TEST_F(Format, TemplatesAndTheirErrors) {
    // With a single argument the value itself prints: 1.0 gives 1, -0.0 keeps its sign, and 1e21
    // prints all 22 digits with no exponent, while undefined, an array and an object print empty
    // lines. With two or more arguments the first must be a string. Extra arguments are ignored
    // ("{}", 1, 2 gives 1), and doubled braces escape. A `}` at the end is dropped, but one before
    // other text is an error. `{x}` with no formatting function yields undefined.
    const Case cases[] = {
        {"", ""},
        {"undefined", ""},
        {"[1, 2]", ""},
        {"{ a: 1 }", ""},
        {"\"{}\", [1, 2]", "[1, 2]"},
        {"\"a{b}c}\"", "a{b}c}"},
        {"1.0", "1"},
        {"-0.0", "-0"},
        {"true", "true"},
        {"1e21", "1000000000000000000000"},
        {"0.1", "0.1"},
        {"NaN", "NaN"},
        {"1, 2", "failed: format expects a format string"},
        {"\"{} {}\", 1", "failed: ran out of formatting args"},
        {"\"{}\", 1, 2", "1"},
        {"\"{{}}\", 1", "{}"},
        {"\"a}}b{{c\", 1", "a}b{c"},
        {"\"x}\", 1", "x"},
        {"\"}x\", 1", "failed: unexpected `}`"},
        {"\"x{\", 1", "failed: unclosed `{` in format expression"},
        {"\"{abc\", 1", "failed: unclosed `{` in format expression"},
        {"\"{a{b}\", 1", "failed: unexpected `{`, expected `}`"},
        {"\"{}-{}\", \"s\", 2.5", "s-2.5"},
        {"\"{} {}\", true, undefined", "true undefined"},
        {"\"{}\", -0.0", "-0"},
        {"\"{x}\", 1", "undefined"},
        {"\"é{}ü\", 1", "é1ü"},
        {"\"{}\", { toString: function() { throw \"no\"; } }", "failed: failed to format an argument"},
    };
    std::string source = "var c;\n";
    std::string expected;
    for (const Case& c : cases) {
        // The caught value goes through `string(e)` and gets the "failed: " prefix the Case
        // convention uses, so error lines and result lines interleave in one expected text.
        source += std::string("try { print(fmt(") + c.args + ")); } catch (e) { print(\"failed: \" + string(e)); }\n";
        expected += std::string(c.result) + "\n";
    }
    // One comparison covers the whole output, so a wrong, missing or extra line anywhere fails the
    // test.
    EXPECT_EQ(f.run(source), expected);
    // `format` is the same builtin.
    EXPECT_EQ(f.run("print(format(\"{}+{}\", 1, 2));"), "1+2\n");
}

// Without a provided function, `{x}` formats to undefined. Once a function is provided, it gets
// the text inside the braces and the argument, and its return value becomes the text: "{pad:3}"
// with [1] gives "pad:3=[1]". Non-ASCII text inside and around placeholders passes through. A
// function returning nothing gives undefined, and an array result shows as [q, 1]. A result whose
// toString throws reports "failed to format an argument". Empty `{}` still formats directly,
// giving "z".
TEST_F(Format, PlaceholdersWithTextGoThroughTheFormattingFunction) {
    EXPECT_EQ(f.run(R"gml(
        print(fmt("[{x}]", 5));
        provide_formatting_function(function(spec, v) { return spec + "=" + string(v); });
        print(fmt("ÄÖ{pad:3}é{}", [1], "z"));
        print(fmt("{日本}", 1));
        provide_formatting_function(function(spec, v) {});
        print(fmt("<{q}>", 1));
        provide_formatting_function(function(spec, v) { return [spec, v]; });
        print(fmt("<{q}>", 1));
        provide_formatting_function(function(spec, v) { return { toString: function() { throw "x"; } }; });
        try { fmt("{q}", 1); } catch (e) { print(string(e)); }
    )gml"),
              "[undefined]\n"
              "ÄÖpad:3=[1]éz\n"
              "日本=1\n"
              "<undefined>\n"
              "<[q, 1]>\n"
              "failed to format an argument\n");
}

// The formatting function runs with no borrow held: it may store callables (its own slot
// included) and format again, and it stays alive when it replaces itself.
TEST_F(Format, TheFormattingFunctionMayCallAnyBuiltin) {
    // Traced: `{a}` calls the function once. It formats "({})" with 1 to "(1)" and then replaces
    // itself, so `{b}` goes to the replacement and gives "new". The counter ends at 1: the nested
    // fmt with plain `{}` did not call the function, and the original did not handle `{b}`.
    EXPECT_EQ(f.run(R"gml(
        global.calls = 0;
        provide_formatting_function(function(spec, v) {
            global.calls++;
            frame_finish(function() {});
            exception_state(function() {});
            var inner = fmt("({})", v);
            provide_formatting_function(function(s, w) { return "new"; });
            return spec + inner;
        });
        print(fmt("{a} {b}", 1, 2));
        print(global.calls);
    )gml"),
              "a(1) new\n1\n");
}

TEST_F(Format, AFormattingFunctionsErrorIsTheCallsError) {
    const std::string caught = f.run(R"gml(
        provide_formatting_function(function(spec, v) { throw "refused " + spec; });
        try { fmt("{width}", 1); } catch (e) { print(string(e)); }
        print(fmt("still {}", "works"));
    )gml");
    // The script's error with its call stack; the program goes on.
    EXPECT_EQ(caught.rfind("script error: `refused width`\nVM backtrace:\n   0: test:2\n", 0), 0u) << caught;
    // Shows that the print after the caught error ran.
    EXPECT_TRUE(caught.ends_with("\nstill works\n")) << caught;
    // Uncaught, it escapes the script.
    const std::string escaped = f.run(R"gml(
        provide_formatting_function(function(spec, v) { var a = undefined; return a.b; });
        fmt("{w}", 1);
    )gml");
    // Only the "error: " prefix of the uncaught runtime error, from reading a field of undefined,
    // is checked.
    EXPECT_EQ(escaped.rfind("error: ", 0), 0u) << escaped;
}

// Non-callables, including a missing argument, are refused with a type error naming the type
// found, and neither refused call stores anything.
TEST_F(Format, ProvideFormattingFunctionTakesACallable) {
    EXPECT_EQ(f.run(R"gml(
        try { provide_formatting_function(3); } catch (e) { print(string(e)); }
        try { provide_formatting_function(); } catch (e) { print(string(e)); }
    )gml"),
              "type error, expected callback or closure, found integer\n"
              "type error, expected callback or closure, found undefined\n");
    // The host's formatting-function slot is still empty after both refused calls.
    EXPECT_TRUE(f.host->callback_state.formatting_function.empty());
}

// text_color_logging gives a five-character padded label between a colour escape and a reset: 0
// gives TRACE, 2 gives WARN, and 7 and -1 both give ERROR. 1.9 and true both give INFO, the label
// between TRACE and WARN. text_color_dim wraps its text in a dim escape and a full reset. A wrong
// argument type, or a missing one for text_trim_callstack, raises a type error.
TEST_F(Format, LogLabelsAndDimText) {
    EXPECT_EQ(f.run(R"gml(
        print(text_color_logging(0));
        print(text_color_logging(1.9), text_color_logging(true));
        print(text_color_logging(2));
        print(text_color_logging(7), text_color_logging(-1));
        print(text_color_dim("x"));
        try { text_color_logging("1"); } catch (e) { print(string(e)); }
        try { text_color_dim(1); } catch (e) { print(string(e)); }
        try { text_trim_callstack(); } catch (e) { print(string(e)); }
    )gml"),
              "\x1b[35mTRACE\x1b[39m\n"
              "\x1b[32m INFO\x1b[39m \x1b[32m INFO\x1b[39m\n"
              "\x1b[33m WARN\x1b[39m\n"
              "\x1b[31mERROR\x1b[39m \x1b[31mERROR\x1b[39m\n"
              "\x1b[2mx\x1b[0m\n"
              "type error, expected i64, found string\n"
              "type error, expected string, found integer\n"
              "type error, expected string, found undefined\n");
}

// trim_callstack removes a leading working directory and the one separator after it, then wraps
// the rest in dim and reset escapes. Traced: "/home/g/src/a.gml:3" with "/home/g" leaves
// "src/a.gml:3". A leading separator is dropped even when there is no directory or it does not
// match: "//a" keeps "/a", "\src\a.gml" keeps "src\a.gml", and "/HOME/g/a" keeps "HOME/g/a". The
// directory is matched case-sensitively and only at the start, so "x /home/g/a" is unchanged.
TEST(TrimCallstack, RemovesTheWorkingDirectoryAndOneSeparator) {
    using format::trim_callstack;
    // These are the same escapes text_color_dim produced in the fixture test above.
    const std::string dim = "\x1b[2m", reset = "\x1b[0m";
    EXPECT_EQ(trim_callstack("/home/g/src/a.gml:3", "/home/g"), dim + "src/a.gml:3" + reset);
    EXPECT_EQ(trim_callstack("\\src\\a.gml", "C:\\game"), dim + "src\\a.gml" + reset);
    EXPECT_EQ(trim_callstack("x /home/g/a", "/home/g"), dim + "x /home/g/a" + reset);
    EXPECT_EQ(trim_callstack("//a", std::nullopt), dim + "/a" + reset);
    EXPECT_EQ(trim_callstack("/HOME/g/a", "/home/g"), dim + "HOME/g/a" + reset);
}

// Switches the process to a temporary working directory, so the builtin's own lookup of the
// current directory finds a prefix to strip.
TEST_F(Format, TrimCallstackUsesTheProcessWorkingDirectory) {
    app::testing::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The directory is read back, not taken from dir.path(), so the prefix is the exact string the
    // process reports.
    const std::string cwd = std::filesystem::current_path().string();
    const std::string out = f.run("print(text_trim_callstack(\"" + cwd + "/scripts/a.gml:4\"));");
    // Restores the old directory as soon as the script has run, so later tests do not run inside
    // the temporary one.
    std::filesystem::current_path(before);
    EXPECT_EQ(out, "\x1b[2mscripts/a.gml:4\x1b[0m\n");
}

// Defines one enum E, installs its names as enum-to-string data and checks the script lookup.
// Traced: 0 gives A, 5.9 gives Five and -3 gives N, while 7 and -0.5 give undefined. true, the
// string "A" and the unknown enum F give undefined, and a non-string enum name is a type error.
TEST_F(Format, EnumMemberNames) {
    // The enum-to-string data is global, so it is reset before and after the test to keep E from
    // reaching other tests.
    host::testing::reset_enum_to_string_data();
    EnumTable table(f.cx());
    // Two members share 5: the later one's name is kept.
    define_magic_enums({{"E", {{"A", 0}, {"B", 5}, {"N", -3}, {"Five", 5}}}}, table);
    const std::string listed[] = {"E"};
    // Installs the lookup data that format_value_by_enum_name reads; this must follow the enum
    // definitions above.
    set_enum_to_string_data(build_enum_to_string_data(table.to_enum_set(), magic_enum_function_names(listed)));
    EXPECT_EQ(f.run(R"gml(
        print(format_value_by_enum_name("E", 0), format_value_by_enum_name("E", 5.9), format_value_by_enum_name("E", -3));
        print(format_value_by_enum_name("E", true), format_value_by_enum_name("E", "A"), format_value_by_enum_name("F", 0));
        print(format_value_by_enum_name("E", 7), format_value_by_enum_name("E", -0.5));
        try { format_value_by_enum_name(1, 0); } catch (e) { print(string(e)); }
    )gml"),
              "A Five N\n"
              "undefined undefined undefined\n"
              "undefined A\n"
              "type error, expected string, found integer\n");
    host::testing::reset_enum_to_string_data();
}

}  // namespace
}  // namespace velmora::runner::api
