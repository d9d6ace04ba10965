/*
 * Tests the command-line parser by giving it argument lists behind a fixed program name and
 * checking either the Cli it returns or the CliExit with its code and two output texts. A table of
 * edge cases fixes the exit code and the stream that carries text for each command line. Further
 * tests check the default Config, the values that flags set, the test subcommand's lists and their
 * JSON form, and what finish_cli_command produces for sha and markdown. Help texts are compared
 * with golden files and searched for hidden options. The last test runs the parser in a child
 * process started through run_child, so exit codes and stdout/stderr are checked as the process
 * really leaves them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anvil/util/testing/golden.hpp"
#include "velmora/app/build_info.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/app/cli_help.hpp"
#include "velmora/app/testing/app_testing.hpp"

namespace velmora::app {
namespace {


// Puts "velmora" first as the program name, so callers pass only the words after it; the
// string_views borrow from words, which outlives the call.
std::variant<Cli, CliExit> parse(const std::vector<std::string>& words) {
    std::vector<std::string_view> args{"velmora"};
    for (const std::string& w : words) args.push_back(w);
    return parse_arguments(args);
}

// When parsing exits instead, this records a failure and returns a default Cli, so the test goes
// on and its later checks fail rather than std::get throwing.
Cli parse_ok(const std::vector<std::string>& words) {
    auto r = parse(words);
    if (auto* e = std::get_if<CliExit>(&r)) {
        ADD_FAILURE() << "exit " << e->code << ": " << e->err << e->out;
        return {};
    }
    return std::get<Cli>(r);
}

// Joins with single spaces to label SCOPED_TRACE; the empty first case shows as a blank label.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// ---- The edge list: what each command line gives -------------------------------------------

enum class Stream { None, Out, Err };

// A row of the table: code -1 means parsing must return a Cli and the other fields are ignored;
// otherwise the CliExit must carry this code and the given stream must contain the fragment.
struct ExitCase {
    std::vector<std::string> args;
    int code;              // -1: no exit, a Cli comes back
    Stream stream;         // where the text goes
    std::string contains;  // a piece of that text
};

TEST(CommandLine, ExitCodesAndStreams) {
    // The fps bounds: 4294967295 is the largest value kept, 4294967296 is one past it and exits 2;
    // "-1", "0x10", "+5" and " 5" are all refused, so only plain decimal digits are taken.
    const ExitCase cases[] = {
        {{}, -1, Stream::None, ""},
        {{"--all-unlocks=yes"}, 2, Stream::Err, "[possible values: true, false]"},
        {{"--all-unlocks", "true"}, 2, Stream::Err, "true"},
        {{"--all-unlocks="}, 2, Stream::Err, "invalid value ''"},
        {{"--debug-tools", "--debug-tools=true"}, 2, Stream::Err, "cannot be used multiple times"},
        {{"--fps", "0"}, -1, Stream::None, ""},
        {{"--fps", "4294967295"}, -1, Stream::None, ""},
        {{"--fps", "4294967296"}, 2, Stream::Err, "'4294967296'"},
        {{"--fps", "-1"}, 2, Stream::Err, "--fps"},
        {{"--fps", "0x10"}, 2, Stream::Err, "'0x10'"},
        {{"--fps", "+5"}, 2, Stream::Err, "'+5'"},
        {{"--fps", " 5"}, 2, Stream::Err, "' 5'"},
        {{"--fps"}, 2, Stream::Err, "--fps"},
        {{"--fps", "30", "--fps", "40"}, 2, Stream::Err, "--fps"},
        {{"--auto-start", "Continue"}, 2, Stream::Err, "[possible values: off, continue, new]"},
        {{"--auto-start=new"}, -1, Stream::None, ""},
        {{"test", "--languages", "ENG"}, 2, Stream::Err, "zh-Hans"},
        {{"test", "--fps", "30"}, 2, Stream::Err, "Usage: velmora test [OPTIONS] [TESTS_TO_RUN]..."},
        {{"test", "--all-unlocks=true"}, 2, Stream::Err, "--all-unlocks"},
        {{"test", "--npc-test-target", "nobody"}, 2, Stream::Err, "quorvel"},
        {{"test", "--npc-test-target", "orrin", "--npc-test-target", "lowen"}, 2, Stream::Err, "npc-test-target"},
        {{"bogus"}, 2, Stream::Err, "bogus"},
        {{"--bogus"}, 2, Stream::Err, "--bogus"},
        {{"-h"}, 0, Stream::Out, "A cozy CLI interface for a cozy game."},
        {{"--help"}, 0, Stream::Out, "Start your new life via the command line!"},
        {{"help"}, 0, Stream::Out, "Start your new life via the command line!"},
        {{"help", "test"}, 0, Stream::Out, "dateable_progression"},
        {{"help", "nothing"}, 2, Stream::Err, "nothing"},
        {{"test", "-h"}, 0, Stream::Out, "Runs the test suite"},
        {{"-V"}, 0, Stream::Out, "Velmora 0.16.4\n"},
        {{"--version"}, 0, Stream::Out, "Velmora 0.16.4\n"},
        {{"sha"}, -1, Stream::None, ""},
        {{"markdown"}, -1, Stream::None, ""},
        // Hidden, yet accepted.
        {{"--all-languages=true", "--auto-profile", "capture"}, -1, Stream::None, ""},
        {{"test", "--saves", "a,b", "--languages", "jpn"}, -1, Stream::None, ""},
    };
    // Rows with code -1 only need a Cli back; the rest need the code, the fragment in the chosen
    // stream and nothing at all in the other stream.
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        auto r = parse(c.args);
        if (c.code < 0) {
            EXPECT_TRUE(std::holds_alternative<Cli>(r));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CliExit>(r));
        const CliExit& e = std::get<CliExit>(r);
        EXPECT_EQ(e.code, c.code);
        const std::string& text = c.stream == Stream::Out ? e.out : e.err;
        // Text goes to exactly one stream: help and version to out, errors to err.
        const std::string& other = c.stream == Stream::Out ? e.err : e.out;
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
        EXPECT_TRUE(other.empty()) << other;
        // Every usage error, exit code 2, begins with the "error: " prefix.
        if (c.code == 2) {
            EXPECT_TRUE(text.starts_with("error: ")) << text;
        }
    }
}

TEST(CommandLine, ValuesOfTheRunConfiguration) {
    // A bare command line gives a Config equal to a default-built one; the checks after it pin
    // down what those defaults are.
    EXPECT_EQ(parse_ok({}).config, Config{});
    const Config defaults = parse_ok({}).config;
    EXPECT_FALSE(defaults.all_unlocks);
    EXPECT_TRUE(defaults.story_events);
    EXPECT_EQ(defaults.auto_start, AutoStart::Off);
    EXPECT_EQ(defaults.fps, 60u);
    EXPECT_EQ(defaults.auto_profile, AutoProfile::None);
    EXPECT_FALSE(parse_ok({}).command.has_value());

    // Written bare, a boolean stands for its default; only "=true" / "=false" change it.
    EXPECT_FALSE(parse_ok({"--all-unlocks"}).config.all_unlocks);
    EXPECT_TRUE(parse_ok({"--all-unlocks=true"}).config.all_unlocks);
    EXPECT_TRUE(parse_ok({"--story-events"}).config.story_events);
    EXPECT_FALSE(parse_ok({"--story-events=false"}).config.story_events);

    // Flags given together, mixing "--flag value" and "--flag=value" forms; each one lands in its
    // own field.
    Cli all = parse_ok({"--debug-tools=true", "--debug-assertions=true", "--all-languages=true", "--auto-start",
                        "continue", "--fps=144", "--auto-profile=profile"});
    EXPECT_TRUE(all.config.debug_tools);
    EXPECT_TRUE(all.config.debug_assertions);
    EXPECT_TRUE(all.config.all_languages);
    EXPECT_EQ(all.config.auto_start, AutoStart::Continue);
    EXPECT_EQ(all.config.fps, 144u);
    EXPECT_EQ(all.config.auto_profile, AutoProfile::Profile);
    // The top of the fps range, 4294967295, comes through unchanged.
    EXPECT_EQ(parse_ok({"--fps", "4294967295"}).config.fps, 4294967295u);
}

TEST(CommandLine, TestSubcommandData) {
    Cli plain = parse_ok({"test"});
    ASSERT_NE(plain.test_data(), nullptr);
    EXPECT_EQ(*plain.test_data(), TestData{});
    // The expected JSON lists keys in sorted order and shows the defaults: language "eng", season
    // "spring", the "standard" test, no saves and a null target.
    EXPECT_EQ(anvil::stdlib::to_json_text(plain.test_data()->to_value()),
              R"({"languages":["eng"],"npc_test_target":null,"saves":[],"seasons":["spring"],)"
              R"("tests_to_run":["standard"]})");

    // "--fps" before "test" goes to the top-level config; repeated "--seasons" values add up in
    // order, each comma-separated, so "summer,winter" then "fall" gives three seasons.
    Cli lists = parse_ok({"--fps", "30", "test", "a", "b", "--seasons", "summer,winter", "--seasons", "fall"});
    EXPECT_EQ(lists.config.fps, 30u);
    const TestData& t = *lists.test_data();
    EXPECT_EQ(t.tests_to_run, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.seasons, (std::vector<Season>{Season::Summer, Season::Winter, Season::Fall}));

    // One value per occurrence: the word after it is a test name again.
    Cli one = parse_ok({"test", "--seasons", "summer", "x", "--npc-test-target", "ombrelle", "--languages",
                        "zh-Hant,kor", "--saves", "s1,s2"});
    EXPECT_EQ(one.test_data()->tests_to_run, (std::vector<std::string>{"x"}));
    EXPECT_EQ(anvil::stdlib::to_json_text(one.test_data()->to_value()),
              R"({"languages":["zh-Hant","kor"],"npc_test_target":"ombrelle","saves":["s1","s2"],)"
              R"("seasons":["summer"],"tests_to_run":["x"]})");
    // Top-level options before "sha" still leave sha as the parsed command.
    EXPECT_EQ(parse_ok({"--all-unlocks=true", "sha"}).command->kind, CliCommand::Kind::Sha);
    EXPECT_EQ(parse_ok({"markdown"}).command->kind, CliCommand::Kind::Markdown);
}

TEST(CommandLine, ShaAndMarkdownOutput) {
    // For sha the revision goes to err with code 0, or code 1 with empty err when the build has no
    // revision; out stays empty either way.
    auto sha = finish_cli_command(parse_ok({"--fps", "30", "sha"}));
    ASSERT_TRUE(sha.has_value());
    if (source_revision().empty()) {
        EXPECT_EQ(sha->code, 1);
        EXPECT_EQ(sha->err, "");
    } else {
        EXPECT_EQ(sha->code, 0);
        EXPECT_EQ(sha->err, std::string(source_revision()) + "\n");
        EXPECT_EQ(source_revision().size(), 7u);
    }
    EXPECT_EQ(sha->out, "");

    // markdown exits 0 and prints markdown_help() followed by a newline.
    auto md = finish_cli_command(parse_ok({"markdown"}));
    ASSERT_TRUE(md.has_value());
    EXPECT_EQ(md->code, 0);
    EXPECT_EQ(md->out, markdown_help() + "\n");
    // For the test subcommand, and for no command at all, no exit comes back, so the program goes
    // on to run.
    EXPECT_FALSE(finish_cli_command(parse_ok({"test"})).has_value());
    EXPECT_FALSE(finish_cli_command(parse_ok({})).has_value());
}

// ---- Golden help texts ---------------------------------------------------------------------

TEST(CommandLine, GoldenHelpTexts) {
    // help_text takes the program name, the subcommand spec (nullptr for the top level) and
    // whether the long form is wanted.
    const CommandSpec* test = find_subcommand_spec("test");
    const std::pair<std::string, std::string> texts[] = {
        {"help_short.txt", help_text("velmora", nullptr, false)},
        {"help_long.txt", help_text("velmora", nullptr, true)},
        {"test_help_short.txt", help_text("velmora", test, false)},
        {"test_help_long.txt", help_text("velmora", test, true)},
        {"markdown.md", markdown_help()},
    };
    // Each text must match its golden file under tests/golden and must not show any hidden option
    // or the markdown command.
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        anvil::test_support::expect_golden("tests/golden/" + name, text);
        for (const char* hidden : {"--all-languages", "--auto-profile", "--saves", "--languages", "markdown`",
                                   "velmora markdown", "Velmora markdown", "tracy"})
            EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    }
    // The short top-level help never mentions markdown in any form.
    EXPECT_EQ(help_text("velmora", nullptr, false).find("markdown"), std::string::npos);
    // The help screens the parser prints are these texts.
    EXPECT_EQ(std::get<CliExit>(parse({"-h"})).out, help_text("velmora", nullptr, false));
    // "test --help" gives the long test help, while "-h" above gave the short top-level one.
    EXPECT_EQ(std::get<CliExit>(parse({"test", "--help"})).out, help_text("velmora", test, true));
}

// ---- The real process ----------------------------------------------------------------------

VELMORA_APP_CHILD(cli) {
    // Runs in the child process with an installed-style argv[0]; only a parse that continues
    // reaches the printf, which reports the parsed fps and process_argument_count().
    std::vector<const char*> argv{"/usr/games/velmora"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    Cli cli = parse_command_line(static_cast<int>(argv.size()), argv.data());
    std::printf("started fps=%u arguments=%d\n", cli.config.fps, process_argument_count());
    return 0;
}

TEST(CommandLine, TheProcessExitsWithItsCodeAndStreams) {
    // A normal start exits 0 and prints one line from the child body: fps 30 and 3 arguments.
    auto run = testing::run_child("cli", {"--fps", "30"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "started fps=30 arguments=3\n");

    // A top-level flag before sha still takes the sha path: out empty, and the revision on err
    // with code 0, or code 1 when there is none.
    auto sha = testing::run_child("cli", {"--debug-tools=true", "sha"});
    EXPECT_EQ(sha.out, "");
    if (source_revision().empty()) {
        EXPECT_EQ(sha.exit_code, 1);
        EXPECT_EQ(sha.err, "");
    } else {
        EXPECT_EQ(sha.exit_code, 0);
        EXPECT_EQ(sha.err, std::string(source_revision()) + "\n");
    }

    auto md = testing::run_child("cli", {"markdown"});
    EXPECT_EQ(md.exit_code, 0);
    EXPECT_EQ(md.out, markdown_help() + "\n");
    EXPECT_EQ(md.err, "");

    // An invalid value exits 2 with the usage line on stderr and nothing on stdout.
    auto bad = testing::run_child("cli", {"--all-unlocks=yes"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("Usage: velmora [OPTIONS] [COMMAND]"), std::string::npos) << bad.err;

    // Help is written to stdout as the long top-level text, byte for byte.
    auto help = testing::run_child("cli", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, help_text("velmora", nullptr, true));
}

}  // namespace
}  // namespace velmora::app
