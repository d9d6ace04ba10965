/*
 * Tests the t2 compiler driver. A FileHandler of registered sources goes through new_compiler and
 * compile_t2, which compiles files in path order, hands each file to a seam for its kind, and
 * files the results into a CompiledDialogue. Most tests replace the seams with recording doubles
 * that log each call as text in double_calls(). They also install a RecordingEmitter so
 * diagnostics can be taken and inspected. emit_diagnostics, compile_error_message and take_program
 * are exercised after compile_t2, and the global emitter slot is reset when each test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/compiler/compiler.hpp"
#include "t2/diagnostics/terminal_emitter.hpp"
#include "t2/testing/driver_doubles.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/log_capture.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

using anvil::test_support::source_dir;

// Registers every file below the fixture folder under its path relative to the folder.
FileHandler fixture_files(const std::string& folder) {
    // The fixture is found below source_dir, so the working directory does not matter.
    std::filesystem::path root = source_dir() + "/t2/tests/fixtures/" + folder;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) paths.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    // Sorting fixes the order in which files are registered, whatever order the directory
    // iteration gives.
    std::sort(paths.begin(), paths.end());
    FileHandler files;
    for (const std::string& path : paths)
        files.open_source_file(path, anvil::test_support::read_file((root / path).string()));
    return files;
}

// Combines an empty Program with the recording seams, so what compile_t2 hands to each seam shows
// up in double_calls() instead of being compiled for real.
Compiler doubled_compiler(FileHandler files) {
    Compiler compiler = new_compiler(std::move(files), Program{});
    compiler.seams = recording_seams();
    // double_calls() is shared by every test, so it is cleared here to keep earlier tests' calls
    // out of this one's expectations.
    double_calls().clear();
    return compiler;
}


class Driver : public ::testing::Test {
protected:
    // The returned emitter is kept as a pointer so test bodies can take() its records; TearDown
    // empties the slot so the next test can install its own.
    void SetUp() override { emitter = &install_recording_emitter(); }
    void TearDown() override { reset_error_emitter_slot(); }
    RecordingEmitter* emitter = nullptr;
};

}  // namespace

TEST(SourceName, DropsTheEndingAndTheMiddleExtension) {
    // The final ".toml" and the kind extension before it are both dropped, in short or long form,
    // and backslashes become slashes; a dot in a folder name such as "a.b" stays.
    EXPECT_EQ(source_name("alice.c.toml"), "alice");
    EXPECT_EQ(source_name("npcs\\alice.c.toml"), "npcs/alice");
    EXPECT_EQ(source_name("a.b/Alice.Conversation.toml"), "a.b/Alice");
    EXPECT_EQ(source_name("sched/day.s.toml"), "sched/day");
}

TEST_F(Driver, ConversationFilesGiveATableEntryEachAndReportOtherKinds) {
    FileHandler files;
    // Worked offsets: `note = ` is 7 bytes and the quoted string runs from 7 to 17. The first line
    // plus the blank line end at byte 19, so "hello" sits at 20..25. "local = \"hi\"\n" and the
    // next blank line end at 41, so "bye" sits at 42..45.
    const std::string text = "note = \"a string\"\n\n[hello]\nlocal = \"hi\"\n\n[bye]\n";
    files.open_source_file("talk.c.toml", text);
    FileId id = *files.id_of("talk.c.toml");
    Compiler compiler = doubled_compiler(std::move(files));
    CompiledDialogue out = compile_t2(compiler);

    // Only the two tables become conversations; the top-level string is reported instead of being
    // compiled.
    ASSERT_EQ(out.conversations.size(), 2u);
    // The double's tag joins the file id and the conversation name, which proves the entry came
    // from this file.
    EXPECT_EQ(conversation_tag(out.conversations.at("talk/hello")), std::to_string(id) + ":talk/hello");
    EXPECT_TRUE(out.conversations.contains("talk/bye"));
    EXPECT_TRUE(out.schedules.empty());
    // In source order, each with the span of its key.
    EXPECT_EQ(double_calls(), (std::vector<std::string>{"conversation talk/hello key=20..25 entries=1",
                                                        "conversation talk/bye key=42..45 entries=0"}));
    // The string is the only problem in the text, so exactly one record is expected.
    std::vector<ErrorRecord> records = emitter->take();
    ASSERT_EQ(records.size(), 1u);
    const auto* mismatch = records[0].error->as<MismatchedTypes>();
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->expected, "Table");
    EXPECT_EQ(mismatch->found, "String");
    // The span covers only the quoted value, bytes 7 to 17, not the key.
    EXPECT_EQ(records[0].span, (SourceSpan{id, 7, 17}));
}

TEST_F(Driver, AFileThatDoesNotReadIsOneInputErrorOverTheWholeFile) {
    FileHandler files = fixture_files("driver");
    FileId broken = *files.id_of("broken.c.toml");
    // The full text length is read before the handler is moved into the compiler, because the
    // input error is expected to span the whole file from 0 to this length.
    const size_t length = files.find_file("broken.c.toml")->text.size();
    Compiler compiler = doubled_compiler(std::move(files));
    CompiledDialogue out = compile_t2(compiler);

    std::vector<ErrorRecord> records = emitter->take();
    ASSERT_EQ(records.size(), 2u);  // the input error and talk.c.toml's string
    const ErrorRecord& input = records[0];
    ASSERT_TRUE(input.error->is<InputError>());
    EXPECT_EQ(input.span, (SourceSpan{broken, 0, length}));
    // The label carries the reader's own message, with the line and column of the failure.
    EXPECT_EQ(input.error->label(), "expected `,` or `]` in an array, found `[` at line 7 column 1");
    EXPECT_TRUE(records[1].error->is<MismatchedTypes>());
    // The other files compiled; the broken one gave nothing.
    for (const auto& [name, conversation] : out.conversations) EXPECT_NE(name.rfind("broken/", 0), 0u) << name;
    // One unreadable file does not stop the rest: conversations from other files are still
    // present.
    EXPECT_TRUE(out.conversations.contains("talk/hello"));
    EXPECT_TRUE(out.conversations.contains("alice/only_here"));
}

TEST_F(Driver, AScheduleFileForTwoNpcsIsFiledUnderBoth) {
    FileHandler files = fixture_files("driver");
    FileId day = *files.id_of("sched/day.s.toml");
    Compiler compiler = doubled_compiler(std::move(files));
    CompiledDialogue out = compile_t2(compiler);
    // One schedule file that names two NPCs gives an entry under each of them, both tagged with
    // the same file id.
    ASSERT_EQ(out.schedules.size(), 2u);
    EXPECT_EQ(schedule_tag(out.schedules.at("alice").at("sched/day")), std::to_string(day) + ":sched/day");
    EXPECT_EQ(schedule_tag(out.schedules.at("bob").at("sched/day")), std::to_string(day) + ":sched/day");
    // A single seam call for the file is looked for, although its result is filed under two NPCs.
    EXPECT_NE(std::find(double_calls().begin(), double_calls().end(),
                        "schedule sched/day file=" + std::to_string(day) + " entries=3"),
              double_calls().end());
}

TEST_F(Driver, FilesCompileInPathOrderAndTheLaterOneReplacesWithAWarning) {
    LogCapture log;
    FileHandler files = fixture_files("driver");
    FileId long_name = *files.id_of("alice.conversation.toml");
    Compiler compiler = doubled_compiler(std::move(files));
    CompiledDialogue out = compile_t2(compiler);
    // alice.c.toml sorts before alice.conversation.toml.
    EXPECT_EQ(conversation_tag(out.conversations.at("alice/k")), std::to_string(long_name) + ":alice/k");
    EXPECT_EQ(log.text(),
              "warning conversation `alice/k` from alice.conversation.toml replaces the one from alice.c.toml\n");
    std::vector<std::string> order;
    // Keeps the first two words of each logged call, so "conversation alice/k key=..." becomes
    // "conversation alice/k", dropping the spans and counts that the order check does not need.
    for (const std::string& call : double_calls()) order.push_back(call.substr(0, call.find(' ', call.find(' ') + 1)));
    EXPECT_EQ(order, (std::vector<std::string>{"conversation alice/k", "conversation alice/k",
                                               "conversation alice/only_here", "schedule sched/day",
                                               "conversation talk/hello"}));
}

TEST_F(Driver, TheSameScheduleNameForOneNpcFromTwoFilesWarnsToo) {
    LogCapture log;
    FileHandler files;
    // "week.s.toml" sorts before "week.schedule.toml" because '.' is below 'c', so the long-named
    // file compiles later and its alice schedule replaces the first.
    files.open_source_file("week.s.toml", "[alice]\n");
    files.open_source_file("week.schedule.toml", "[alice]\n[bob]\n");
    FileId later = *files.id_of("week.schedule.toml");
    Compiler compiler = doubled_compiler(std::move(files));
    CompiledDialogue out = compile_t2(compiler);
    EXPECT_EQ(schedule_tag(out.schedules.at("alice").at("week")), std::to_string(later) + ":week");
    EXPECT_EQ(log.text(), "warning schedule `week` of npc `alice` from week.schedule.toml replaces the one from week.s.toml\n");
}

TEST_F(Driver, WithNothingRecordedTheCountStaysZeroAndTheProgramIsHandedOver) {
    FileHandler files;
    files.open_source_file("fine.c.toml", "[a]\n");
    Program program;
    program.items.insert("apple");
    // A real Program is passed here instead of the empty one from doubled_compiler, so
    // take_program can be checked for the item inserted above.
    Compiler compiler = new_compiler(std::move(files), std::move(program));
    compiler.seams = recording_seams();
    compile_t2(compiler);
    reset_error_emitter_slot();
    // The slot is reset before a terminal emitter is installed, and only then is set_error_emitter
    // asserted to succeed.
    ASSERT_TRUE(set_error_emitter(std::make_unique<TerminalEmitter>(true)).has_value());
    emit_diagnostics(compiler);
    EXPECT_EQ(compiler.error_count, 0u);
    // With zero errors counted there is no closing message, only nullopt.
    EXPECT_EQ(compile_error_message(compiler.error_count), std::nullopt);
    // take_program consumes the compiler, so the compiler is moved in and is not used afterwards.
    Program taken = take_program(std::move(compiler));
    EXPECT_TRUE(taken.items.contains("apple"));
}

TEST_F(Driver, ResolvingAnUnknownIdFindsNothing) {
    FileHandler files;
    files.open_source_file("a.c.toml", "x = 1\n");
    FileId id = *files.id_of("a.c.toml");
    // No file is registered under id + 1, so resolving it yields monostate instead of a
    // ResolvedSource.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve_source_file(files, id + 1)));
    auto resolved = resolve_source_file(files, id);
    ASSERT_TRUE(std::holds_alternative<ResolvedSource>(resolved));
    EXPECT_EQ(std::get<ResolvedSource>(resolved).kind, FileKind::Conversation);
    // The root span covers the whole 6-byte text "x = 1\n", and the ".c.toml" ending gives the
    // Conversation kind.
    EXPECT_EQ(std::get<ResolvedSource>(resolved).root.span, (SourceSpan{id, 0, 6}));
}

TEST(DriverDeathTest, AFileNeedingACompilerThisBuildLacksStops) {
    reset_error_emitter_slot();
    ASSERT_TRUE(set_error_emitter(std::make_unique<RecordingEmitter>()).has_value());
    FileHandler files;
    files.open_source_file("a.s.toml", "[alice]\n");
    Compiler compiler = new_compiler(std::move(files), Program{});
    // With the schedule seam set to null, compile_t2 must stop when it reaches the ".s.toml" file;
    // EXPECT_DEATH runs it in a child process and matches the message.
    compiler.seams.compile_schedule_file = nullptr;
    EXPECT_DEATH(compile_t2(compiler), "no schedule compiler is part of this build");
    reset_error_emitter_slot();
}

TEST(DriverGolden, StandardErrorOfAFolderWithProblems) {
    reset_error_emitter_slot();
    std::string out;
    // The emitter is given &out, so the rendered diagnostics collect in this string for the golden
    // comparison.
    ASSERT_TRUE(set_error_emitter(std::make_unique<TerminalEmitter>(true, false, &out)).has_value());
    Compiler compiler = doubled_compiler(fixture_files("driver"));
    compile_t2(compiler);
    emit_diagnostics(compiler);
    // The driver fixture always records errors, so compile_error_message is dereferenced without a
    // check.
    out += *compile_error_message(compiler.error_count) + "\n";
    anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/driver_folder.txt", out);
    reset_error_emitter_slot();
}
