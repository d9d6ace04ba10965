/*
 * Tests the conversation compiler and its helpers: compile_conversation on snippet tables against
 * the shared fixture program, rank keys, the walk that passes speakers along line graphs, greedy
 * line layout and the line-text checks. Snippets are read with read_source_value, and each
 * top-level table is compiled on its own. Diagnostics are taken from a RecordingEmitter and
 * described relative to the table's key span. Golden fixtures compare whole dumps, while the other
 * tests build texts in code. Some of those texts are large enough to catch a walk that visits
 * every path or recurses once per line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/compiler/compiler.hpp"
#include "t2/conversation/constraints.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/conversation/line_layout.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

using anvil::test_support::source_dir;

// Every top-level table of the text compiled on its own as "talk/<key>", each followed by the
// diagnostics it recorded.
std::string compile_and_dump(std::string_view text) {
    // The emitter is installed before anything is read, so each table's records can be taken right
    // after that table compiles.
    RecordingEmitter& emitter = install_recording_emitter();
    auto root = read_source_value(text, kSnippetFile);
    // When the text does not read, the dump is only the reader's message and no table is compiled.
    if (!root) return "does not read: " + root.error().message;
    std::string out;
    for (SourceEntry& entry : root->as_table().take_remaining()) {
        out += "== " + entry.key.text + "\n";
        // The span is read before the value is moved out into the SpannedTable.
        SourceSpan span = entry.value.span();
        // Each table is compiled as "talk/<key>", with the key's span passed in for reporting.
        Conversation conversation = compile_conversation(SpannedTable{span, std::move(entry.value.as_table())},
                                                         "talk/" + entry.key.text, entry.key.span,
                                                         shared_fixture_program());
        out += dump_conversation(conversation);
        for (const ErrorRecord& record : emitter.take()) {
            // Each record is described relative to the key span, and its notes follow on indented
            // "=" lines.
            out += "! " + describe_record(record, text, entry.key.span) + "\n";
            for (const std::string& note : record.error->notes()) out += "  = " + note + "\n";
        }
        out += "\n";
    }
    return out;
}

// Only the first top-level table is compiled, as "talk/c"; the text must read and hold at least
// one entry.
Conversation compile_one(std::string_view text, std::vector<std::string>* diagnostics = nullptr) {
    RecordingEmitter& emitter = install_recording_emitter();
    auto root = read_source_value(text, kSnippetFile);
    EXPECT_TRUE(root.has_value());
    SourceEntry entry = std::move(root->as_table().take_remaining().front());
    SourceSpan span = entry.value.span();
    Conversation out = compile_conversation(SpannedTable{span, std::move(entry.value.as_table())}, "talk/c",
                                            entry.key.span, shared_fixture_program());
    std::vector<std::string> described = describe_records(emitter.take(), text, entry.key.span);
    // Described records are returned only when a vector is given; otherwise they are taken and
    // dropped.
    if (diagnostics) *diagnostics = std::move(described);
    return out;
}

class ConversationGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ConversationGolden, CompilesToTheDump) {
    const std::string name = GetParam();
    const std::string text =
        anvil::test_support::read_file(source_dir() + "/t2/tests/fixtures/conversations/" + name + ".c.toml");
    ASSERT_FALSE(text.empty());
    anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/conversations/" + name + ".txt",
                                       compile_and_dump(text));
}

// Each value names both the fixture "<name>.c.toml" and its golden "<name>.txt".
INSTANTIATE_TEST_SUITE_P(Fixtures, ConversationGolden, ::testing::Values("conversation", "lines", "props", "texts"));

TEST(ConversationDriver, TheDefaultSeamCompilesEveryConversationOfAFile) {
    RecordingEmitter& emitter = install_recording_emitter();
    FileHandler files;
    // Names are the file path without its endings plus the table key, e.g. "npcs/alice/hello".
    files.open_source_file("npcs/alice.c.toml", R"(
[hello]
refresh = "instant"
speaker = "alice"
local = "Hello!"
[bye]
kind = "gift"
local = "Bye."
)");
    Compiler compiler = new_compiler(std::move(files), fixture_program_inputs());
    CompiledDialogue compiled = compile_t2(compiler);
    // Both tables are valid, so nothing is recorded.
    EXPECT_EQ(emitter.size(), 0u);
    ASSERT_EQ(compiled.conversations.size(), 2u);
    EXPECT_EQ(compiled.conversations.at("npcs/alice/hello").speakers, std::vector<std::string>{"alice"});
    EXPECT_EQ(compiled.conversations.at("npcs/alice/bye").kind, ConversationKind::Gift);
}

TEST(ConversationRankKey, OrdersByPriorityThenWeightThenGroup) {
    // Smaller keys rank first. Maximum priority beats Normal even at a lower weight. At equal
    // priority the heavier key wins, and at equal priority and weight a group wins. Basement ranks
    // after Normal even with weight 9 and a group.
    RankKey maximum_light{Priority::Maximum, 1, false};
    RankKey normal_heavy{Priority::Normal, 3, false};
    RankKey normal_light{Priority::Normal, 1, false};
    RankKey normal_light_group{Priority::Normal, 1, true};
    EXPECT_LT(maximum_light, normal_heavy);
    EXPECT_LT(normal_heavy, normal_light);
    EXPECT_LT(normal_light_group, normal_light);
    EXPECT_EQ(normal_light, (RankKey{Priority::Normal, 1, false}));
    EXPECT_LT(normal_light, (RankKey{Priority::Basement, 9, true}));
}

TEST(ConversationRankKey, WeightsOfTheRequirementsAddUpAndSaturate) {
    Conversation weighed = compile_one(R"(
[c]
refresh = "never"
requires = [{ mood = 1 }, { quest_state = "done" }, { any = [{ mood = 2 }] },
            { any = [{ mood = 3 }], ignore_priority = true }]
local = "Hi."
)");
    // The refresh check weighs 0, mood 5, quest_state 3, a group 1, a group ignoring priority 0.
    EXPECT_EQ(conversation_rank_key(weighed).weight, 9u);

    // Two checks of UINT64_MAX - 1 would wrap when added; the weight instead stops at UINT64_MAX.
    Conversation heavy;
    WorldFactCheck check;
    check.priority_value = UINT64_MAX - 1;
    heavy.requirements.push_back(Requirement{check});
    heavy.requirements.push_back(Requirement{check});
    EXPECT_EQ(conversation_rank_key(heavy).weight, UINT64_MAX);
}

// A chain of diamonds: each step branches into two lines that meet again. Walking every path
// would take 2^40 steps.
std::string diamond_chain(int depth, bool with_speaker) {
    // Init branches to l0, gated by mood, or to r0. Step i has lines l_i and r_i that meet at m_i,
    // which branches again. The last step leads to "end" instead. Depth 40 gives 80 side lines, 39
    // meet lines, end and init: 121 lines.
    std::string text = "[c]\nrefresh = \"instant\"\n";
    if (with_speaker) text += "speaker = \"alice\"\n";
    text += "local = \"Hi.\"\nnext = [{ target = \"l0\", requires = [{ mood = 1 }] }, \"r0\"]\n";
    for (int i = 0; i < depth; ++i) {
        // Only the last step skips its meet line and leads straight to "end".
        std::string next = i + 1 < depth ? "\"m" + std::to_string(i) + "\"" : "\"end\"";
        for (const char* side : {"l", "r"})
            text += "[c." + std::string(side) + std::to_string(i) + "]\nlocal = \"Step.\"\nnext = " + next + "\n";
        if (i + 1 < depth) {
            text += "[c.m" + std::to_string(i) + "]\nlocal = \"Meet.\"\nnext = [{ target = \"l" + std::to_string(i + 1) +
                    "\", requires = [{ mood = 1 }] }, \"r" + std::to_string(i + 1) + "\"]\n";
        }
    }
    text += "[c.end]\nlocal = \"End.\"\n";
    return text;
}

TEST(SpeakerWalk, ADeepDiamondChainIsWalkedOncePerLineAndSpeaker) {
    // With a speaker, alice must reach "end" as its one Speaker action; without one, "end" gets no
    // actions. Either way the walk has to visit a line once per speaker, not once per path.
    for (bool with_speaker : {true, false}) {
        std::vector<std::string> diagnostics;
        Conversation c = compile_one(diamond_chain(40, with_speaker), &diagnostics);
        EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
        // 1 + 40 * 3 = 121 matches the count worked out for diamond_chain: init, 80 side lines, 39
        // meet lines and end.
        ASSERT_EQ(c.lines.size(), 1u + 40 * 3);
        const Line& end = c.lines.at("end");
        if (with_speaker) {
            ASSERT_EQ(end.actions.size(), 1u);
            EXPECT_EQ(dump_action(end.actions[0]), dump_action(Action::make<ActionKind::Speaker>("alice")));
        } else {
            EXPECT_TRUE(end.actions.empty());
        }
    }
}

TEST(SpeakerWalk, ConflictsAreReportedOncePerLineSpeakerAndTarget) {
    // `c` inherits alice through `a`, then bob comes twice (through `b1` and `b2`) and nobody once
    // (straight from init, which has no speaker): two different problems, each once.
    std::vector<std::string> diagnostics;
    compile_one(R"(
[c]
refresh = "instant"
local = "Hi."
prompts = [{ local = "A", next = "a" }, { local = "B", next = "b1" }, { local = "C", next = "b2" },
           { local = "D", next = "c" }]
[c.a]
speaker = "alice"
local = "A."
next = "c"
[c.b1]
speaker = "bob"
local = "B."
next = "c"
[c.b2]
speaker = "bob"
local = "B."
next = "c"
[c.c]
local = "C."
)",
                &diagnostics);
    // Bob reaches `c` through both b1 and b2 but is reported only once against alice, next to the
    // separate alice-versus-nobody problem.
    EXPECT_EQ(diagnostics, (std::vector<std::string>{
                               "DiamondSpeakerProblem@table: line c inherited speakers alice and bob",
                               "DiamondSpeakerProblem@table: line c inherited speakers alice and unknown npc",
                           }));
}

TEST(SpeakerWalk, ALineWithoutSpeakerFirstReachedWithoutOneStillReportsALaterConflict) {
    // `shared` is first reached from init with no speaker, then takes alice through `a`; reached
    // again without a speaker through `plain`, that is a conflict.
    std::vector<std::string> diagnostics;
    compile_one(R"(
[c]
refresh = "instant"
local = "Hi."
prompts = [{ local = "S", next = "shared" }, { local = "A", next = "a" }, { local = "P", next = "plain" }]
[c.a]
speaker = "alice"
local = "A."
next = "shared"
[c.plain]
local = "P."
next = "shared"
[c.shared]
local = "S."
)",
                &diagnostics);
    // The first visit without a speaker is not reported; the conflict shows once alice has arrived
    // and the line is reached without a speaker again.
    EXPECT_EQ(diagnostics, (std::vector<std::string>{
                               "DiamondSpeakerProblem@table: line shared inherited speakers alice and unknown npc",
                           }));
}

TEST(SpeakerWalk, ALongChainDoesNotExhaustTheStack) {
    // The chain runs 20000 lines from init, and the last one loops back to init, so the walk must
    // also stop at lines it has already visited.
    std::string text = "[c]\nrefresh = \"instant\"\nspeaker = \"alice\"\nlocal = \"Hi.\"\nnext = \"l0\"\n";
    const int length = 20000;
    for (int i = 0; i < length; ++i)
        text += "[c.l" + std::to_string(i) + "]\nlocal = \"Go.\"\n" +
                (i + 1 < length ? "next = \"l" + std::to_string(i + 1) + "\"\n" : std::string("next = \"init\"\n"));
    std::vector<std::string> diagnostics;
    Conversation c = compile_one(text, &diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    // 20000 chain lines plus init; alice is still passed all the way to the last line.
    ASSERT_EQ(c.lines.size(), size_t(length) + 1);
    EXPECT_EQ(dump_action(c.lines.at("l19999").actions.at(0)), dump_action(Action::make<ActionKind::Speaker>("alice")));
}

TEST(LineLayout, BreaksGreedilyAtSpacesAndAlwaysAtNewlines) {
    // Widths per code point: a and b are 10, a space is 5, and é is 20.
    CharWidths widths{{U'a', 10}, {U'b', 10}, {U' ', 5}, {U'\u00e9', 20}};
    struct Case {
        std::string text;
        uint64_t width;
        std::string expected;
    };
    // "aa bb" at 45 is 10+10+5+10+10 = 45, which fits exactly, so only the last word wraps. At 20
    // every word stands alone. Blank lines from "\n\n" survive. a+é is 10+20 = 30, so widths count
    // per code point, not per byte. With two spaces, one stays at the end of the first line.
    const std::vector<Case> cases = {
        {"aa bb aa", 45, "aa bb\naa"},
        {"aa bb aa", 70, "aa bb aa"},
        {"aa bb aa", 20, "aa\nbb\naa"},
        {"aa\nbb", 100, "aa\nbb"},
        {"aa\n\nbb", 100, "aa\n\nbb"},
        {"", 10, ""},
        {"a\u00e9", 30, "a\u00e9"},
        {"aa  bb", 45, "aa \nbb"},
    };
    for (const Case& c : cases) {
        auto laid_out = lay_out_text(c.text, c.width, widths);
        ASSERT_TRUE(laid_out.has_value()) << c.text;
        EXPECT_EQ(*laid_out, c.expected) << c.text;
    }
    // "aaa" is 30 wide, over 25 even on its own line, so layout fails and names that word.
    auto too_wide = lay_out_text("aa aaa", 25, widths);
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error().word, "aaa");
    // A trailing newline still counts a line after it: two newlines give 3 lines.
    EXPECT_EQ(count_lines("a\nb\n"), 3u);
}

TEST(LineText, ChecksInOrderAndLabels) {
    const Program& program = shared_fixture_program();
    // The rules and labels come from the fixture program's line constraints.
    const TextConstraints& lines = program.line_text.constraints;
    struct Case {
        std::string text;
        std::string expected;  // "pass", or the variant and its label
    };
    // "Bryn" is flagged alone, before a digit, in mixed case or inside an unclosed "[", but passes
    // when a letter follows it or when it is all lower case. A bracket name that is not a known
    // marker is reported with its variant, while an unclosed "[wave" passes.
    const std::vector<Case> cases = {
        {"Bryn", "UnhandledBryn: raw `Bryn` (or variant) given"},
        {"Brynhild waves.", "pass"},
        {"Ask [Bryn]!", "UnknownMarker: variant `Bryn` not found in `marker_name`"},
        {"Ask [Bryns] x", "UnknownMarker: variant `Bryns` not found in `marker_name`"},
        {"Ask [Bryn", "UnhandledBryn: raw `Bryn` (or variant) given"},
        {"He said Bryn", "UnhandledBryn: raw `Bryn` (or variant) given"},
        {"Brynn\xC3\xA9", "pass"},
        {"Bryn\xC3\xA9 ok", "pass"},  // the letter test reads one byte: 0xC3 passes
        {"Bryn\xE2\x80\x94", "pass"},
        {"Bryn\xF0\x9F\x98\x80", "pass"},
        {"Bryn9", "UnhandledBryn: raw `Bryn` (or variant) given"},
        {"oh bRyn no", "UnhandledBryn: raw `Bryn` (or variant) given"},
        {"oh bRYN no", "UnhandledBryn: raw `Bryn` (or variant) given"},
        {"oh bryn", "pass"},
        {"[pause]]", "ExtraRightBracket: an unexpected ']' was encountered without a preceeding '['"},
        {"[[wave]", "DoubleLeftBracket: an unexpected '[' was encountered; needs a matching ']'"},
        {"*[*wave*]*", "pass"},
        {"[wave", "pass"},
    };
    for (const Case& c : cases) {
        // On failure the case compares the error's variant name and label, joined as "Variant:
        // label".
        auto checked = check_line_text(c.text, lines, program.char_widths);
        std::string got = checked ? "pass"
                                  : std::string(checked.error().variant_name()) + ": " + checked.error().label();
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(LineText, TooManyLinesShowsTheBrokenText) {
    const Program& program = shared_fixture_program();
    TextConstraints narrow = program.line_text.constraints;
    // At width 30 each three-letter word takes its own line, so four words give four lines against
    // the limit of three.
    narrow.max_width = 30;
    auto checked = check_line_text("aaa bbb ccc ddd", narrow, program.char_widths);
    ASSERT_FALSE(checked.has_value());
    const LineTextError& error = checked.error();
    EXPECT_EQ(error.message(), "text is too long");
    EXPECT_EQ(error.label(), "after line breaking, text would be 4 lines long; must be 3 lines or less");
    // The note shows the text as it was broken, inside a fenced block.
    EXPECT_EQ(error.notes(), (std::vector<std::string>{"with line breaks:\n```\naaa\nbbb\nccc\nddd\n```"}));
    EXPECT_EQ(error.debug(),
              "LineTextError(TooManyLines { output: \"aaa\\nbbb\\nccc\\nddd\", max: 3, current: 4 })");
}

TEST(LineText, MacroVariantsAreCheckedAndTheTextKeptAsWritten) {
    const Program& program = shared_fixture_program();
    const TextConstraints& lines = program.line_text.constraints;
    // Each macro variant is checked on its own, and the result is the text as written with its
    // tags intact.
    auto passed = check_text("Hi <he>him</he><she>her</she>.", lines, program.char_widths);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(*passed, "Hi <he>him</he><she>her</she>.");
    auto failed = check_text("Hi <a>[pause]</a><b>[nope]</b><c>Bryn</c>.", lines, program.char_widths);
    ASSERT_FALSE(failed.has_value());
    // Variant a's [pause] passes, b fails first, and c's raw Bryn is never reported, so the first
    // failing variant in order decides the error.
    EXPECT_EQ(failed.error().variant_name(), "UnknownMarker");  // b before c
    // A closing tag that does not match its opening tag fails parsing, which is a different error
    // from a text check.
    auto broken = check_text("Hi <a>x</b>", lines, program.char_widths);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "failed to parse the macros of a line");
}

}  // namespace
