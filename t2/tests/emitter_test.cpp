/*
 * Tests the diagnostic emitter that is installed once in a global slot. Reports are recorded
 * through the slot, and TerminalEmitter renders them grouped by file in path order, drops warnings
 * from files that have errors, and clears what it emitted. The Emitting fixture installs an
 * emitter that writes into a string, registers source text in a FileHandler and turns snippets
 * into spans. Each test reports, emits and checks the text, the returned error count or a golden
 * file. The remaining tests cover colour and NO_COLOR, the set-once slot, aborts, and the final
 * compile error message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "anvil/util/testing/golden.hpp"
#include "t2/compiler/compiler.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/diagnostics/terminal_emitter.hpp"
#include "t2/testing/emitter_testing.hpp"

using namespace t2;
using anvil::test_support::expect_golden;

namespace {

std::string golden(const std::string& name) {
    // Golden files live under t2/tests/golden in the source tree.
    return anvil::test_support::source_dir() + "/t2/tests/golden/" + name;
}

// One registered file and the emitter, installed, that renders into `out` without colour.
class Emitting : public ::testing::Test {
protected:
    void SetUp() override { install(false); }
    // Emptying the slot lets the next test install its own emitter.
    void TearDown() override { test_support::reset_error_emitter_slot(); }

    // The slot is emptied first because set_error_emitter refuses a second emitter. The slot takes
    // ownership, and `emitter` keeps only a raw pointer. With errors_only set, warnings are
    // reported as errors, as the second test shows.
    void install(bool errors_only) {
        test_support::reset_error_emitter_slot();
        auto made = std::make_unique<TerminalEmitter>(errors_only, false, &out);
        emitter = made.get();
        ASSERT_TRUE(set_error_emitter(std::move(made)).has_value());
    }
    // Registers the text under `path` and returns the id the handler assigned to it.
    FileId add(std::string path, std::string text) {
        files.open_source_file(path, std::move(text));
        return *files.id_of(path);
    }
    // The span of the first occurrence of `needle` in the file.
    SourceSpan at(FileId file, std::string_view needle, size_t from = 0) {
        // The span holds byte offsets into the text, and its end lies just past the needle.
        std::string_view text = *files.file_source(file);
        size_t start = text.find(needle, from);
        EXPECT_NE(start, std::string_view::npos) << needle;
        return SourceSpan{file, start, start + needle.size()};
    }

    FileHandler files;
    TerminalEmitter* emitter = nullptr;
    std::string out;
};

}  // namespace

// The warning is dropped because this file has errors, and the two errors follow recording order.
// Columns start at 1, and "local = " is 8 characters, so "1" sits at 2:9 and "2" after "speaker =
// " at 3:11.
TEST_F(Emitting, AFileWithErrorsShowsOnlyItsErrorsInRecordingOrder) {
    FileId f = add("talk.c.toml", "[hello]\nlocal = 1\nspeaker = 2\nextra = 3\n");
    report<UnnecessaryProperty>(at(f, "extra = 3"));
    report<MismatchedTypes>(at(f, "1"), "String", "Integer");
    report<MismatchedTypes>(at(f, "2"), "String", "Integer");
    EXPECT_EQ(error_emitter().emit(files), 2u);
    EXPECT_NE(out.find("talk.c.toml:2:9"), std::string::npos);
    EXPECT_LT(out.find("talk.c.toml:2:9"), out.find("talk.c.toml:3:11"));
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_EQ(out.find("not necessary"), std::string::npos) << out;
    // What was emitted is gone.
    out.clear();
    // emit returns the error count, and nothing remains for a second call.
    EXPECT_EQ(error_emitter().emit(files), std::nullopt);
    EXPECT_EQ(out, "");
}

// With only warnings, both are printed and emit returns nullopt instead of a count. After
// reinstalling with errors_only, the same reports print as errors. new_compiler takes over the
// files, and emit_diagnostics renders through the slot and stores the count in error_count.
TEST_F(Emitting, WarningsAloneAreShownAndCountOnlyWhenEveryDiagnosticIsAnError) {
    FileId f = add("talk.c.toml", "[hello]\nlocal = 'x'\nkind = 'normal'\n[orphan]\nlocal = 'y'\n");
    report<UnusedLine>(at(f, "[orphan]"));
    report<UnnecessaryProperty>(at(f, "kind = 'normal'"));
    EXPECT_EQ(error_emitter().emit(files), std::nullopt);
    EXPECT_EQ(out.rfind("warning: line not referenced anywhere\n", 0), 0u) << out;
    EXPECT_NE(out.find("warning: property is not necessary"), std::string::npos);

    install(true);
    out.clear();
    report<UnusedLine>(at(f, "[orphan]"));
    report<UnnecessaryProperty>(at(f, "kind = 'normal'"));
    Compiler compiler = new_compiler(std::move(files), Program{});
    emit_diagnostics(compiler);
    EXPECT_EQ(compiler.error_count, 2u);
    EXPECT_EQ(out.rfind("error: line not referenced anywhere\n", 0), 0u) << out;
    EXPECT_NE(out.find("error: property is not necessary"), std::string::npos);
    EXPECT_EQ(compile_error_message(compiler.error_count), "error: could not compile due to 2 previous errors");
}

// Files come out in path order, not in registration or report order: "a/first…" before "b/second…"
// before "c.s.toml".
TEST_F(Emitting, FilesComeOutInPathOrder) {
    FileId b = add("b/second.c.toml", "x = 1\n");
    FileId a = add("a/first.c.toml", "y = 2\n");
    FileId c = add("c.s.toml", "z = 3\n");
    report<UnexpectedProperty>(at(c, "z = 3"), "z");
    report<UnexpectedProperty>(at(b, "x = 1"), "x");
    report<UnexpectedProperty>(at(a, "y = 2"), "y");
    EXPECT_EQ(error_emitter().emit(files), 3u);
    size_t first = out.find("a/first.c.toml"), second = out.find("b/second.c.toml"), third = out.find("c.s.toml");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

TEST_F(Emitting, GoldenOneLineLabelWithSecondaryNotes) {
    FileId f = add("npcs/alice.c.toml", "[hello]\nspekaer = \"alice\"\nlocal = \"hi\"\n");
    report<UnexpectedProperty>(at(f, "spekaer = \"alice\""), "spekaer");
    report<UnexpectedVariant>(at(f, "\"hi\""), "line_key", "hi", std::vector<std::string>{"hello", "bye", "hj"});
    EXPECT_EQ(error_emitter().emit(files), 2u);
    expect_golden(golden("one_line_and_notes.txt"), out);
}

TEST_F(Emitting, GoldenMultiLineLabels) {
    const std::string text =
        "[greeting]\n"
        "local = \"hello\"\n"
        "requires = [\n"
        "    { world_fact = \"season\", value = \"spring\" },\n"
        "    { world_fact = \"rain\" },\n"
        "]\n";
    FileId f = add("greeting.c.toml", text);
    SourceSpan property = at(f, "requires = [");
    // The span now ends one byte before the end of the text, covering "requires = [" through the
    // closing "]" without the final newline.
    property.end = text.size() - 1;
    report<UnexpectedProperty>(property, "requires");
    report<InputError>(SourceSpan{f, 0, text.size()}, "expected a value at line 5 column 27");
    EXPECT_EQ(error_emitter().emit(files), 2u);
    expect_golden(golden("multi_line.txt"), out);
}

// A dialogue file nested too deep on a line of 800 KB: the input error over the whole file
// quotes an excerpt of that line around the place where the reader stopped.
TEST_F(Emitting, GoldenANestingErrorQuotesAnExcerptAroundThePlace) {
    // 400,000 '[' followed by as many ']' make one 800,000-byte value. One file has a header and a
    // trailing newline, and the other is a single line without one.
    const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
    add("deep.c.toml", "[talk]\nlocal = " + deep + "\n");
    add("deep_line.c.toml", "local = " + deep);
    Compiler compiler = new_compiler(std::move(files), Program{});
    (void)compile_t2(compiler);
    emit_diagnostics(compiler);
    EXPECT_EQ(compiler.error_count, 2u);
    expect_golden(golden("deep_nesting.txt"), out);
}

// CRLF line ends do not shift columns, and columns count characters rather than bytes. In the
// accents line the ";" is character 21 even though several characters before it take more than one
// byte.
TEST_F(Emitting, GoldenCrlfAndNonAsciiBeforeTheColumn) {
    FileId crlf = add("crlf.c.toml", "[hello]\r\nlocal = \"hi\"\r\nspeaker = 4\r\n");
    FileId accents = add("accents.c.toml", "[café]\nlocal = \"Grüße, 日本\" ; speaker = 'ö'\n");
    report<MismatchedTypes>(at(crlf, "4"), "String", "Integer");
    report<MismatchedTypes>(at(accents, "; speaker"), "newline", "`;`");
    report<UnexpectedVariant>(at(accents, "'ö'"), "speaker_id", "ö", std::vector<std::string>{"o", "alice"});
    EXPECT_EQ(error_emitter().emit(files), 3u);
    EXPECT_NE(out.find("accents.c.toml:2:21"), std::string::npos) << out;
    EXPECT_NE(out.find("crlf.c.toml:3:11"), std::string::npos) << out;
    expect_golden(golden("crlf_and_non_ascii.txt"), out);
}

// TerminalEmitter(true) with no target writes to stderr, which is captured here. With NO_COLOR
// unset the output starts with a colour escape around "error", and with it set the output starts
// with plain text. The old value is copied before setenv can change it, and it is restored at the
// end.
TEST_F(Emitting, ColourIsOnUnlessNoColorIsSet) {
    FileId f = add("talk.c.toml", "a = 1\n");
    test_support::reset_error_emitter_slot();
    const char* saved = std::getenv("NO_COLOR");
    std::string keep = saved ? saved : "";
    auto emit_to_stderr = [&] {
        test_support::reset_error_emitter_slot();
        ASSERT_TRUE(set_error_emitter(std::make_unique<TerminalEmitter>(true)).has_value());
        report<UnexpectedProperty>(at(f, "a = 1"), "a");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(error_emitter().emit(files), 1u);
        out = ::testing::internal::GetCapturedStderr();
    };
    unsetenv("NO_COLOR");
    emit_to_stderr();
    EXPECT_EQ(out.rfind("\x1b[1;31merror\x1b[0m", 0), 0u) << out;
    setenv("NO_COLOR", "1", 1);
    emit_to_stderr();
    EXPECT_EQ(out.rfind("error: unexpected property\n", 0), 0u) << out;
    if (saved) setenv("NO_COLOR", keep.c_str(), 1);
    else unsetenv("NO_COLOR");
}

// A second set_error_emitter fails with "unknown error" and leaves the first emitter installed.
// as<>() finds that emitter when the type matches.
TEST(EmitterSlot, IsSetOnce) {
    test_support::reset_error_emitter_slot();
    EXPECT_TRUE(set_error_emitter(std::make_unique<TerminalEmitter>(true)).has_value());
    auto second = set_error_emitter(std::make_unique<test_support::RecordingEmitter>());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "unknown error");
    EXPECT_EQ(error_emitter().type_name(), "TerminalEmitter");
    EXPECT_NE(error_emitter().as<TerminalEmitter>(), nullptr);
    test_support::reset_error_emitter_slot();
}

// Reporting and emitting both abort while the slot is empty.
TEST(EmitterSlotDeathTest, RecordingBeforeAnEmitterIsInstalledStops) {
    test_support::reset_error_emitter_slot();
    EXPECT_DEATH(report<EmptyItinerary>(SourceSpan{1, 0, 0}), "error emitter not set up!");
    FileHandler files;
    EXPECT_DEATH((void)error_emitter().emit(files), "error emitter not set up!");
}

// The span is checked only when it is rendered. An end of 99 against the 6 bytes of "x = 1\n"
// aborts at emit, not at report.
TEST(EmitterSlotDeathTest, ASpanOutsideItsFileIsABrokenInvariant) {
    test_support::reset_error_emitter_slot();
    FileHandler files;
    files.open_source_file("a.c.toml", "x = 1\n");
    ASSERT_TRUE(set_error_emitter(std::make_unique<TerminalEmitter>(true, false, nullptr)).has_value());
    report<EmptyItinerary>(SourceSpan{*files.id_of("a.c.toml"), 0, 99});
    EXPECT_DEATH((void)error_emitter().emit(files), "could not be rendered: invalid index 99, expected at most 6");
    test_support::reset_error_emitter_slot();
}

// Zero errors give no message, one error gives singular wording without a count, and more errors
// give the count.
TEST(CompileErrorMessage, NamesTheCount) {
    EXPECT_EQ(compile_error_message(0), std::nullopt);
    EXPECT_EQ(compile_error_message(1), "error: could not compile due to previous error");
    EXPECT_EQ(compile_error_message(2), "error: could not compile due to 2 previous errors");
    EXPECT_EQ(compile_error_message(1234), "error: could not compile due to 1234 previous errors");
}
