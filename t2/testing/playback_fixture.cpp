/*
 * Compiles the playback fixture folder into a runtime for tests. Every regular file under the
 * fixture directory is read and given a "dialogue/" path, and the files are sorted and passed to
 * compile_folder with the fixture program's inputs. The result is then built into a T2Runtime, and
 * a compile or build failure ends the process with the collected error text.
 */
#include "t2/testing/playback_fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "t2/compiler/compile_folder.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

namespace t2::test_support {

namespace {

std::vector<DialogueSource> fixture_files() {
    const std::filesystem::path root = T2_PLAYBACK_FIXTURE_DIR;
    std::vector<DialogueSource> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back({"dialogue/" + std::filesystem::relative(entry.path(), root).generic_string(), text.str()});
    }
    // Sorting by path makes the compile input independent of the order in which the directory
    // iterator yields entries.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

}  // namespace

T2Runtime playback_runtime() {
    reset_error_emitter_slot();
    std::string errors;
    auto compiled = compile_folder("dialogue", fixture_files(), fixture_program_inputs(), {&errors});
    reset_error_emitter_slot();
    if (!compiled) anvil::fatal("playback fixture: " + compiled.error() + "\n" + errors);
    auto built = build_t2_runtime(std::move(compiled->program), std::move(compiled->dialogue.conversations),
                                  std::move(compiled->dialogue.schedules));
    if (!built) anvil::fatal("playback fixture: " + built.error().message);
    return std::move(*built);
}

}  // namespace t2::test_support
