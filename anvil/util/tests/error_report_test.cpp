/*
 * Tests ErrorReport, which keeps a root cause with a stack of context messages above it. Each
 * context call adds a new outermost message: message gives the outermost, root_message the
 * innermost, and one_line, render and chain give the joined, multi-line and listed forms. A cause
 * may be a typed value that brings its own one-line and full renderers and can be inspected later
 * through cause<T>. Notes appear only in the full form, and with_context wraps only the error side
 * of a Result.
 */
#include "anvil/util/error_report.hpp"

#include <gtest/gtest.h>

namespace anvil::util {
namespace {

// A root cause with a place of its own, as a reader's error has.
struct PlacedCause {
    std::string message;
    int line;
};
// Puts the line number before the message, so the one-line form differs from the chain, which
// holds only the message text.
std::string placed_one_line(const PlacedCause& c) { return "line " + std::to_string(c.line) + ": " + c.message; }
// The full form spans several lines and ends in a line end, which render drops, as the tests below
// show.
std::string placed_render(const PlacedCause& c) {
    return "parse error at line " + std::to_string(c.line) + "\n  |\n  | x = \n" + c.message + "\n";
}

// The message is copied before it is moved into the cause, so that the report's plain text and the
// cause's own field both hold it.
ErrorReport placed(std::string message, int line) {
    std::string text = message;
    return ErrorReport::with_cause(PlacedCause{std::move(message), line}, std::move(text), &placed_one_line,
                                   &placed_render);
}

// In the full form, the outermost message stands alone, then "Caused by:" lists each lower message
// indexed from 0 behind four spaces. Continuation lines are indented by the width of that "    0:
// " prefix, so they line up under the first line.
TEST(ErrorReport, ContextsStackOverTheRootCause) {
    const struct {
        ErrorReport report;
        std::string message, root, one_line, render;
        std::vector<std::string> chain;
    } cases[] = {
        {ErrorReport("negative value"), "negative value", "negative value", "negative value", "negative value",
         {"negative value"}},
        {ErrorReport("negative value").context("path is `x.png`").context("asset_id 1f3a"), "asset_id 1f3a",
         "negative value", "asset_id 1f3a: path is `x.png`: negative value",
         "asset_id 1f3a\n\nCaused by:\n    0: path is `x.png`\n    1: negative value",
         {"asset_id 1f3a", "path is `x.png`", "negative value"}},
        // A cause of several lines keeps its continuation lines under its first.
        {ErrorReport("script error: boom\nVM backtrace:\n  0: f").context("in Step"), "in Step",
         "script error: boom\nVM backtrace:\n  0: f", "in Step: script error: boom\nVM backtrace:\n  0: f",
         "in Step\n\nCaused by:\n    0: script error: boom\n       VM backtrace:\n         0: f",
         {"in Step", "script error: boom\nVM backtrace:\n  0: f"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.report.message(), c.message);
        EXPECT_EQ(c.report.root_message(), c.root);
        EXPECT_EQ(c.report.one_line(), c.one_line);
        EXPECT_EQ(c.report.render(), c.render);
        EXPECT_EQ(c.report.chain(), c.chain);
    }
}

TEST(ErrorReport, AKeptCauseBringsItsOwnFormsAndCanBeInspected) {
    const ErrorReport report = placed("missing field `id`", 3).context("in `a.meta.toml`");
    // The chain holds the cause's message alone; one line puts its place first; the full form
    // loses its last line end.
    EXPECT_EQ(report.chain(), (std::vector<std::string>{"in `a.meta.toml`", "missing field `id`"}));
    EXPECT_EQ(report.one_line(), "in `a.meta.toml`: line 3: missing field `id`");
    EXPECT_EQ(report.render(), "in `a.meta.toml`\n\nCaused by:\n    0: parse error at line 3\n         |\n"
                               "         | x = \n       missing field `id`");
    EXPECT_EQ(placed("bad", 1).render(), "parse error at line 1\n  |\n  | x = \nbad");

    // cause<T> gives a pointer only when the kept cause has type T, and null for another type or
    // for a report built from text alone.
    ASSERT_NE(report.cause<PlacedCause>(), nullptr);
    EXPECT_EQ(report.cause<PlacedCause>()->line, 3);
    EXPECT_EQ(report.cause<std::string>(), nullptr);
    EXPECT_EQ(ErrorReport("plain").cause<PlacedCause>(), nullptr);

    // Copies share the cause and go their own ways above it.
    const ErrorReport copy = ErrorReport(report).context("start-up");
    // Copying shares the cause object, so both pointers are equal, while context added to the copy
    // leaves the original's message as it was.
    EXPECT_EQ(copy.cause<PlacedCause>(), report.cause<PlacedCause>());
    EXPECT_EQ(report.message(), "in `a.meta.toml`");
}

TEST(ErrorReport, NotesFollowTheCausesInTheFullFormOnly) {
    const ErrorReport report = ErrorReport("no sprite `spr_sign`")
                                   .context("failed to build the room `rm_menu`")
                                   .with_note("note: the meta file a.meta.toml was left out")
                                   .with_note("note: second");
    EXPECT_EQ(report.notes(),
              (std::vector<std::string>{"note: the meta file a.meta.toml was left out", "note: second"}));
    // Each note follows the causes after a blank line, and one_line leaves the notes out.
    EXPECT_EQ(report.render(), "failed to build the room `rm_menu`\n\nCaused by:\n    0: no sprite `spr_sign`\n\n"
                               "note: the meta file a.meta.toml was left out\n\nnote: second");
    EXPECT_EQ(report.one_line(), "failed to build the room `rm_menu`: no sprite `spr_sign`");
    // A note stays when context is added later.
    EXPECT_EQ(ErrorReport(report).context("start-up").notes().size(), 2u);
}

TEST(ErrorReport, WithContextWrapsOnlyAFailure) {
    // On success the value passes through and the context text is not used; on failure the text
    // becomes the new outermost message.
    EXPECT_EQ(*with_context(Result<int, ErrorReport>(7), "unused"), 7);
    const Result<int, ErrorReport> failed =
        with_context(Result<int, ErrorReport>(unexpected(ErrorReport("root"))), "top");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().one_line(), "top: root");
}

}  // namespace
}  // namespace anvil::util
