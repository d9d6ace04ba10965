/*
 * Tests the FileHandler and file_kind: which paths count as conversation or schedule sources, how
 * registered files get ids and a place in a directory tree, and which errors tree operations
 * report. They also check the line and column answers the handler gives the diagnostic renderer.
 * Ids come from a draw function, which can be swapped for a scripted queue so the retry on taken
 * or reserved ids can be traced exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/compiler/file_handler.hpp"

using namespace t2;
using anvil::util::ByteRange;
using anvil::util::RenderError;
using anvil::util::SourceLocation;

// Only the extension between the name and `.toml` in the last path component decides the kind. It
// is matched in any case, in full or as the short forms c and s. `dir.c/plain.toml` has no kind
// because `.c` belongs to a directory, and `c.toml` and `alice..toml` have no middle part or an
// empty one. `a.c.toml/..` ends in `..`.
TEST(FileKind, ComesFromTheMiddleExtension) {
    struct Case {
        const char* path;
        std::optional<FileKind> kind;
    };
    const Case cases[] = {
        {"alice.c.toml", FileKind::Conversation},
        {"Alice.Conversation.toml", FileKind::Conversation},
        {"npcs/alice.CONVERSATION.toml", FileKind::Conversation},
        {"week.s.toml", FileKind::Schedule},
        {"sched/day.Schedule.toml", FileKind::Schedule},
        {"c.toml", std::nullopt},
        {"t2_init.toml", std::nullopt},
        {"notes.txt.toml", std::nullopt},
        {"t2_location_descriptions.toml", std::nullopt},
        {"alice..toml", std::nullopt},
        {"alice", std::nullopt},
        {"", std::nullopt},
        {"dir.c/plain.toml", std::nullopt},
        {"a.c.toml/..", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
}

// Files of no kind are dropped without error, so three of the five are counted. For each listed
// file, id_of and path_of must invert each other.
TEST(FileHandler, RegistersSourcesUnderDistinctIdsAndDropsOtherFiles) {
    FileHandler files;
    files.open_source_file("npcs/alice.c.toml", "a = 1\n");
    files.open_source_file("npcs/deep/bob.conversation.toml", "b = 2\n");
    files.open_source_file("week.s.toml", "c = 3\n");
    files.open_source_file("t2_init.toml", "ignored = true\n");
    files.open_source_file("readme.md", "ignored\n");
    EXPECT_EQ(files.file_count(), 3u);
    std::vector<std::pair<std::string, FileId>> listed = files.files_in_path_order();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, "npcs/alice.c.toml");
    EXPECT_EQ(listed[1].first, "npcs/deep/bob.conversation.toml");
    EXPECT_EQ(listed[2].first, "week.s.toml");
    EXPECT_NE(listed[0].second, listed[1].second);
    for (const auto& [path, id] : listed) {
        EXPECT_NE(id, kReservedFileId);
        EXPECT_EQ(files.path_of(id), path);
        EXPECT_EQ(files.id_of(path), id);
    }
    // find_file answers only for registered files: the dropped t2_init.toml and the directory npcs
    // both give nullptr.
    const SourceFile* bob = files.find_file("npcs/deep/bob.conversation.toml");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->text, "b = 2\n");
    EXPECT_EQ(bob->kind, FileKind::Conversation);
    EXPECT_EQ(files.find_file("week.s.toml")->kind, FileKind::Schedule);
    EXPECT_EQ(files.find_file("t2_init.toml"), nullptr);
    EXPECT_EQ(files.find_file("npcs"), nullptr);
}

// Leading and doubled slashes add no tree levels, so the file is found under a/b. Yet path_of
// returns the path exactly as registered, and id_of accepts it in that form.
TEST(FileHandler, EmptyPathComponentsAreSkippedInTheTree) {
    FileHandler files;
    files.open_source_file("//a//b/x.c.toml", "x = 1\n");
    EXPECT_NE(files.find_file("a/b/x.c.toml"), nullptr);
    EXPECT_EQ(files.path_of(*files.id_of("//a//b/x.c.toml")), "//a//b/x.c.toml");
}

namespace {
// Ids are handed out front first, and each draw removes one, so a test must script at least as
// many ids as the handler will draw.
std::vector<uint64_t> scripted_ids;
uint64_t next_scripted_id() {
    uint64_t id = scripted_ids.front();
    scripted_ids.erase(scripted_ids.begin());
    return id;
}
}  // namespace

// Trace: a draws 5 and keeps it. b draws 5 (taken), then the reserved id, then 7. c draws the
// reserved id, then 9. That makes six draws in all, which empties the queue.
TEST(FileHandler, DrawsAgainWhenAnIdIsTakenOrReserved) {
    scripted_ids = {5, 5, kReservedFileId, 7, kReservedFileId, 9};
    FileHandler files(&next_scripted_id);
    files.open_source_file("a.c.toml", "");
    files.open_source_file("b.c.toml", "");
    files.open_source_file("c.c.toml", "");
    EXPECT_EQ(files.id_of("a.c.toml"), 5u);
    EXPECT_EQ(files.id_of("b.c.toml"), 7u);
    EXPECT_EQ(files.id_of("c.c.toml"), 9u);
    EXPECT_TRUE(scripted_ids.empty());
}

// A parent directory that does not exist and a parent that is a file both give BadPath, and a
// trailing slash leaves an empty last name. A name already in use gives DuplicateName, whether it
// belongs to a file or to the directory a/b.
TEST(FileHandler, TreeOperationsReportBadPathsEmptyAndDuplicateNames) {
    FileHandler files;
    files.create_directories("a/b");
    EXPECT_TRUE(files.add_source_file("a/b/x.c.toml", SourceFile{"", FileKind::Conversation}).has_value());
    EXPECT_EQ(files.add_source_file("a/missing/x.c.toml", SourceFile{}).error(), FileHandlerError::BadPath);
    EXPECT_EQ(files.add_source_file("a/b/x.c.toml/y.c.toml", SourceFile{}).error(), FileHandlerError::BadPath);
    EXPECT_EQ(files.add_source_file("a/b/", SourceFile{}).error(), FileHandlerError::EmptyName);
    EXPECT_EQ(files.add_source_file("a/b/x.c.toml", SourceFile{}).error(), FileHandlerError::DuplicateName);
    EXPECT_EQ(files.add_source_file("a/b", SourceFile{}).error(), FileHandlerError::DuplicateName);
    EXPECT_EQ(file_handler_error_name(FileHandlerError::DuplicateName), "DuplicateName");
}

// open_source_file treats a failed registration as fatal, printing the path and the error's name
// instead of returning the error.
TEST(FileHandlerDeathTest, RegisteringAPathTwiceIsABrokenPrecondition) {
    FileHandler files;
    files.open_source_file("x/a.c.toml", "");
    EXPECT_DEATH(files.open_source_file("x/a.c.toml", ""), "x/a.c.toml could not be registered: DuplicateName");
}

TEST(FileHandler, AnswersTheRenderersQueries) {
    FileHandler files;
    const std::string text = "a = 1\r\nclé = \"été\"\n\nlast";
    files.open_source_file("q.c.toml", text);
    FileId id = *files.id_of("q.c.toml");
    EXPECT_EQ(*files.file_name(id), "q.c.toml");
    EXPECT_EQ(*files.file_source(id), text);
    EXPECT_EQ(*files.line_index(id, 0), 0u);
    EXPECT_EQ(*files.line_index(id, 6), 0u);   // the "\n" of the first line
    EXPECT_EQ(*files.line_index(id, 7), 1u);
    EXPECT_EQ(*files.line_index(id, text.size()), 3u);
    EXPECT_EQ(*files.line_range(id, 0), (ByteRange{0, 7}));
    EXPECT_EQ(*files.line_range(id, 2), (ByteRange{22, 23}));
    EXPECT_EQ(*files.line_range(id, 3), (ByteRange{23, 27}));
    EXPECT_EQ(files.line_range(id, 4).error(), (RenderError{RenderError::Kind::LineTooLarge, 4, 3}));
    EXPECT_EQ(*files.location(id, text.find('=', 7)), (SourceLocation{2, 5}));
    EXPECT_EQ(*files.location(id, text.find("\"été\"") + 1), (SourceLocation{2, 8}));
    // One past the end is rejected, while text.size() itself was accepted above. With a single
    // file registered, id + 1 names no file.
    EXPECT_EQ(files.location(id, text.size() + 1).error().kind, RenderError::Kind::IndexTooLarge);
    EXPECT_EQ(files.file_name(id + 1).error().kind, RenderError::Kind::FileMissing);
    EXPECT_EQ(files.line_index(id + 1, 0).error().kind, RenderError::Kind::FileMissing);
}
