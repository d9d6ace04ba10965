/*
 * Compiles the requirement, write and action arrays of one fixture dialogue file and checks what a
 * user would see. The terminal emitter writes into a local string. After all three groups compile,
 * the diagnostics, the error-count message and the compiled counts are appended and compared with
 * a golden text. The `entries` helper pulls one array out of the resolved root, so the root has to
 * be handed back after each call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/action/compile_action.hpp"
#include "t2/compiler/compiler.hpp"
#include "t2/program/lookups.hpp"
#include "t2/database/requirement.hpp"
#include "t2/database/write.hpp"
#include "t2/diagnostics/terminal_emitter.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

using anvil::test_support::source_dir;

// Wraps the root in a property table named "conversation" to take the array under `key`, then
// rebuilds `root` from the table's span and entries so the next key can be read the same way. A
// missing key gives an empty vector.
std::vector<PropertyTable> entries(SpannedTable& root, std::string_view key) {
    PropertyTable table = make_property_table("conversation", std::move(root));
    std::optional<std::vector<PropertyTable>> list = take_array_property(table, key);
    root = SpannedTable{table.span, std::move(table.entries)};
    return list ? std::move(*list) : std::vector<PropertyTable>{};
}

}  // namespace

// What a writer of dialogue sees for every problem of requirements, writes and actions.
TEST(EntryDiagnostics, RenderedForOneFileWithEveryProblem) {
    const std::string path = "problems.c.toml";
    FileHandler files;
    files.open_source_file(path,
                           anvil::test_support::read_file(source_dir() + "/t2/tests/fixtures/entries/" + path));
    Compiler compiler = new_compiler(std::move(files), fixture_program_inputs());
    FileId id = *compiler.files.id_of(path);
    ResolveResult resolved = resolve_source_file(compiler.files, id);
    ASSERT_TRUE(std::holds_alternative<ResolvedSource>(resolved));
    SpannedTable root = std::move(std::get<ResolvedSource>(resolved).root);

    // Clears any emitter left over from another test before this one is installed; the assert
    // checks the new emitter was accepted.
    reset_error_emitter_slot();
    std::string out;
    ASSERT_TRUE(set_error_emitter(std::make_unique<TerminalEmitter>(true, false, &out)).has_value());

    ResolutionScope scope = self_scope("problems/talk");
    // Fixture entries are compiled against this scope, so `$conversation_kind$` has a string value
    // while they compile.
    scope.insert(std::string_view("$conversation_kind$"), WorldFact::string("normal"));
    std::vector<Requirement> requirements;
    compile_requirements(entries(root, "requires"), scope, compiler.program, requirements);
    size_t writes = 0;
    // Only writes that compile are counted; failing ones leave their problems for
    // `emit_diagnostics`.
    for (PropertyTable& table : entries(root, "writes"))
        if (compile_write(std::move(table), scope, compiler.program)) ++writes;
    size_t actions = 0;
    for (PropertyTable& table : entries(root, "actions"))
        if (compile_action(std::move(table), scope, compiler.program)) ++actions;

    // Emitted once, after every group, so the golden text holds all diagnostics in one block.
    emit_diagnostics(compiler);
    out += *compile_error_message(compiler.error_count) + "\n";
    out += "compiled: " + std::to_string(requirements.size()) + " requirements, " + std::to_string(writes) +
           " writes, " + std::to_string(actions) + " actions\n";
    anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/entry_diagnostics.txt", out);
    // The emitter holds a pointer to the local `out`, so it is removed before `out` goes out of
    // scope.
    reset_error_emitter_slot();
}
