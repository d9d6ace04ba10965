/*
 * Tests compile_folder, which takes a folder name, a list of dialogue sources and the fixture
 * program inputs, and returns either a CompiledFolder or a closing error message. Fixture folders
 * are read from disk into DialogueSource lists sorted by path and compiled. dump_compiled then
 * flattens the result into text that is compared with golden files. Diagnostics go into a
 * caller-supplied string through the global error emitter slot, so each test resets that slot
 * before and after it runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/compiler/compile_folder.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

using anvil::test_support::source_dir;

// Every file below the fixture folder, listed as the asset lists them: "dialogue/<relative path>".
std::vector<DialogueSource> folder_files(const std::string& fixture) {
    // The root is built from source_dir, so the fixture is found whatever the working directory
    // is.
    std::filesystem::path root = source_dir() + "/t2/tests/fixtures/" + fixture;
    std::vector<DialogueSource> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back({"dialogue/" + std::filesystem::relative(entry.path(), root).generic_string(),
                             anvil::test_support::read_file(entry.path().string())});
    // recursive_directory_iterator gives no set order, so sorting by path fixes the starting list
    // that the golden dump and round 0 of the ordering test both use.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// Each section follows its map's own iteration order, so the ordering test can only pass if that
// order does not depend on the order in which files were given.
std::string dump_compiled(const CompiledFolder& compiled) {
    std::string out;
    for (const auto& [name, conversation] : compiled.dialogue.conversations)
        out += "=== conversation " + name + "\n" + dump_conversation(conversation);
    for (const auto& [npc, schedules] : compiled.dialogue.schedules)
        for (const auto& [name, schedule] : schedules)
            out += "=== schedule " + name + " of " + npc + "\n" + dump_schedule(schedule);
    const Program& program = compiled.program;
    out += "=== program\n";
    // Tags are printed as a plain number through std::to_string.
    for (const auto& [name, record] : program.npcs.by_name) out += "npc " + name + " tags " + std::to_string(record.tags) + "\n";
    for (const auto& [name, canonical] : program.npcs.names) out += "npc name " + name + " -> " + canonical + "\n";
    // A location without a building prints "(none)", and the outdoor flag picks the word "outdoor"
    // or "indoor".
    for (const auto& [id, record] : program.locations.by_id)
        out += "location " + id + " building " + record.building.value_or("(none)") +
               (record.outdoor ? " outdoor" : " indoor") + "\n";
    for (const auto& [path, point] : program.locations.points) out += "point " + path + "\n";
    for (const auto& [path, zone] : program.zones) out += "zone " + path + " -> " + zone + "\n";
    return out;
}

TEST(CompileFolder, PathsRelativeToTheDialogueFolder) {
    EXPECT_EQ(dialogue_relative_path("dialogue", "dialogue/npcs/alice.c.toml"), "npcs/alice.c.toml");
    // A backslash separator is stripped like a slash. "dialogues/" is not the folder "dialogue"
    // followed by a separator, so that path comes back unchanged, just like a path under another
    // folder.
    EXPECT_EQ(dialogue_relative_path("dialogue", "dialogue\\talk.c.toml"), "talk.c.toml");
    EXPECT_EQ(dialogue_relative_path("dialogue", "dialogues/talk.c.toml"), "dialogues/talk.c.toml");
    EXPECT_EQ(dialogue_relative_path("dialogue", "other/talk.c.toml"), "other/talk.c.toml");
}

TEST(CompileFolder, TheCleanFolderCompilesTheSameInAnyOrder) {
    std::string first;
    // The fixed seed 49 makes the two shuffles repeat from run to run, so a failure can be
    // reproduced.
    std::mt19937 shuffle(49);
    for (int round = 0; round < 3; ++round) {
        // The slot is reset at the start of each round so no emitter state from the previous
        // compile carries over.
        reset_error_emitter_slot();
        std::vector<DialogueSource> files = folder_files("dialogue");
        // Round 0 keeps the sorted order and checks the golden file; rounds 1 and 2 shuffle the
        // list and must produce byte-for-byte the same dump as round 0.
        if (round > 0) std::shuffle(files.begin(), files.end(), shuffle);
        std::string errors;
        auto compiled = compile_folder("dialogue", std::move(files), fixture_program_inputs(), {&errors});
        // On failure this prints both the returned error and the collected diagnostics, because
        // either one may explain it.
        ASSERT_TRUE(compiled.has_value()) << compiled.error() << "\n" << errors;
        EXPECT_EQ(errors, "");
        std::string dump = dump_compiled(*compiled);
        if (round == 0) {
            first = dump;
            anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/dialogue_folder.txt", dump);
        } else {
            EXPECT_EQ(dump, first) << "round " << round;
        }
    }
    reset_error_emitter_slot();
}

TEST(CompileFolder, ABrokenFileAndAWarningFailTheLoad) {
    reset_error_emitter_slot();
    std::vector<DialogueSource> files = folder_files("dialogue");
    // The problem files are added after the clean folder's files, so the clean content is still
    // there and only the added files can cause the failure.
    for (DialogueSource& file : folder_files("dialogue_problems")) files.push_back(std::move(file));
    std::string errors;
    auto compiled = compile_folder("dialogue", std::move(files), fixture_program_inputs(), {&errors});
    ASSERT_FALSE(compiled.has_value());
    // The count covers both problems the test name points to, so the warning is counted as one of
    // the two errors.
    EXPECT_EQ(compiled.error(), "error: could not compile due to 2 previous errors");
    anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/dialogue_folder_errors.txt", errors);
    reset_error_emitter_slot();
}

}  // namespace
