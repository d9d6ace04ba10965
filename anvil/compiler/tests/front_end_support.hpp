/*
 * Shared fixture for front-end tests. It holds one CompileInput, the core magic set and the
 * declared global names. Tests can add chunks one at a time or split them from one fixture text,
 * then run compile_front_end over everything added. The fixture turns the output or the error into
 * text for comparison. Helpers that need a clean compile replace input first, because a run reads
 * every chunk added to the current input.
 */
#pragma once
// A compile's front end over chunks written in one fixture text: each chunk starts with a line
// "//// chunk NAME".

#include "anvil/compiler/front_end/ast_dump.hpp"
#include "anvil/compiler/front_end.hpp"
#include "anvil/compiler/tests/support.hpp"
#include "anvil/vm/magic.hpp"

namespace anvil::compiler::testing {

class FrontEndTest : public CompilerTest {
protected:
    // Each test starts with an empty input, and helpers replace it whenever they need to start
    // over.
    std::unique_ptr<CompileInput> input = std::make_unique<CompileInput>(cx());
    vm::MagicSet* magic = vm::MagicSet::core(cx());
    GlobalVariableNames globals;

    void add(std::string_view name, std::string_view text) {
        auto r = preprocessing::add_chunk(*input, name, text);
        // A failing ASSERT in this void helper returns only from add, so the calling test keeps
        // running.
        ASSERT_TRUE(r) << r.error().display();
    }

    // Splits a fixture text at its "//// chunk NAME" lines and adds each chunk.
    void add_chunks(const std::string& fixture) {
        const std::string marker = "//// chunk ";
        // Text before the first marker is ignored. For "//// chunk a\nx\n//// chunk b\ny", chunk a
        // gets "x\n" (up to the next marker) and chunk b gets "y" (to the end).
        size_t pos = fixture.find(marker);
        while (pos != std::string::npos) {
            size_t name_end = fixture.find('\n', pos);
            std::string name = fixture.substr(pos + marker.size(), name_end - pos - marker.size());
            size_t next = fixture.find(marker, name_end);
            add(name, fixture.substr(name_end + 1, next == std::string::npos ? std::string::npos : next - name_end - 1));
            pos = next;
        }
    }

    Result<FrontEndOutput, CompileError> run() { return compile_front_end(*input, globals, *magic); }

    // The error's text, or "ok".
    std::string error_of_chunks(const std::vector<std::pair<std::string, std::string>>& chunks) {
        input = std::make_unique<CompileInput>(cx());
        for (const auto& [name, text] : chunks) {
            auto r = preprocessing::add_chunk(*input, name, text);
            // Lex failures are prefixed so they read differently from front-end errors.
            if (!r) return "lex error: " + r.error().display();
        }
        auto out = run();
        return out ? "ok" : out.error().display();
    }

    // Everything the front end hands on, as text: per chunk its tree, then the tables.
    static std::string describe(const FrontEndOutput& out) {
        std::string s;
        for (size_t i = 0; i < out.chunks.size(); ++i) {
            // Each chunk header gives where that chunk's entries begin in the shared macro, enum
            // and export tables.
            s += "== chunk " + std::to_string(i) + " " + std::string(out.chunks[i].source_map->name_view()) +
                 " (macros from #" + std::to_string(out.macro_starts[i]) + ", enums from #" +
                 std::to_string(out.enum_starts[i]) + ", exports from #" + std::to_string(out.export_starts[i]) + ")\n";
            s += ast::dump(out.chunks[i].block);
        }
        s += "== enums\n";
        for (const EvaluatedEnum& e : out.enums.enums()) {
            s += std::string(e.name.inner->view()) + " {";
            for (const EvaluatedVariant& v : e.variants)
                s += " " + std::string(v.name.inner->view()) + " = " + std::to_string(v.value) + ";";
            s += " }\n";
        }
        s += "== exports\n";
        for (const ExportItem& item : out.exports.items())
            s += std::string(std::holds_alternative<GlobalVarExport>(item) ? "globalvar " : "function ") +
                 std::string(export_name(item)->view()) + "\n";
        s += "== macros\n";
        for (const EvaluatedMacro& m : out.macros.macros()) {
            auto bound = out.macros.find(m.name);
            // "(bound)" marks the entry that find resolves the name to. Among several macros with
            // one name, only the one lookup picks is marked.
            s += std::string(m.name->view()) + (bound && &out.macros.macros()[*bound] == &m ? " (bound):" : ":");
            for (const MacroToken& t : m.body)
                s += " " + (t.payload ? std::string(t.payload->view()) : std::string(token_display(t.kind)));
            s += "\n";
        }
        return s;
    }
};

}  // namespace anvil::compiler::testing
