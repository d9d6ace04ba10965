/*
 * Runs the front-end steps over all chunks together, stopping at the first error. Macro and enum
 * evaluation work on one shared table and report a failing item by its table index. So each
 * per-chunk loop first records where the chunk's items start, and chunk_of_index maps an index
 * back to its chunk. The fail helper turns a chunk and a span start into a CompileError with that
 * chunk's name and line.
 */
#include "anvil/compiler/front_end.hpp"

#include <algorithm>

#include "anvil/compiler/front_end/enum_references.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler {

// upper_bound finds the first start above index, and the entry before it is the last start at most
// index. With starts {0, 3, 3, 5} and index 4 this is position 3, so chunk 2. Chunk 1 holds no
// items and, sharing its start with chunk 2, is never chosen. An empty vector or a first start
// above index is fatal.
size_t chunk_of_index(const std::vector<uint64_t>& starts, uint64_t index) {
    auto it = std::upper_bound(starts.begin(), starts.end(), index);
    if (it == starts.begin()) fatal("no chunk holds item #" + std::to_string(index));
    return size_t(it - starts.begin()) - 1;
}

Result<FrontEndOutput, CompileError> compile_front_end(CompileInput& input, const GlobalVariableNames& globals,
                                                       const vm::MagicSet& magic) {
    std::vector<Chunk>& chunks = input.chunks;
    const size_t n = chunks.size();
    // The chunk's source map gives the chunk name and turns the span start into the line that
    // CompileError keeps.
    auto fail = [&](size_t chunk, CompileErrorKind kind, uint64_t position) {
        const SourceMapHandle& map = chunks[chunk].source_map;
        return unexpected(CompileError{std::move(kind), map.name(), map.line_number(position)});
    };
    // A name is special when it is a predefined enum, an earlier compile's global variable or an
    // entry of the magic set; macro evaluation gets this same test.
    auto is_special = [&](const vm::String* name) {
        return input.predefined_enums.find_enum(name).has_value() || globals.count(name) != 0 ||
               magic.find(name).has_value();
    };

    // 1. Macro collection.
    CollectedMacroSet collected;
    // Each entry is the macro count before this chunk's macros are collected, so an evaluation
    // error's table index can be traced back to its chunk.
    std::vector<uint64_t> macro_starts;
    for (size_t i = 0; i < n; ++i) {
        macro_starts.push_back(collected.size());
        auto r = macros::collect_macros(collected, chunks[i].tokens);
        if (!r) return fail(i, r.error(), r.error().span.start);
    }

    // 2. Macro evaluation; its errors belong to the chunk that defined the macro.
    vm::String* config = input.names.intern(input.config);
    auto evaluated = macros::evaluate_macros(collected, config, is_special);
    if (!evaluated) {
        const macros::MacroEvaluationError& e = evaluated.error();
        // Both alternatives carry the failing macro's index into the collected table; the kind
        // keeps whichever alternative was returned.
        uint64_t index = std::holds_alternative<RecursiveMacro>(e) ? std::get<RecursiveMacro>(e).index
                                                                  : std::get<MacroError>(e).index;
        CompileErrorKind kind = std::holds_alternative<RecursiveMacro>(e) ? CompileErrorKind(std::get<RecursiveMacro>(e))
                                                                          : CompileErrorKind(std::get<MacroError>(e));
        return fail(chunk_of_index(macro_starts, index), std::move(kind), collected.macros()[index].span.start);
    }

    // 3. Expansion and parsing.
    std::vector<ast::Block> blocks;
    blocks.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The compile's macros are expanded before the predefined ones, and either set stops the
        // chunk at its first expansion error.
        for (const MacroSet* set : {&evaluated.value(), &input.predefined_macros}) {
            auto r = macros::expand_macros(*set, chunks[i].tokens);
            if (!r) return fail(i, r.error(), r.error().span.start);
        }
        auto block = parse_tokens(chunks[i].parse_settings, std::move(chunks[i].tokens));
        // The tokens were moved into the parser; clearing leaves the chunk with an empty vector
        // rather than a moved-from one.
        chunks[i].tokens.clear();
        if (!block) return fail(i, block.error(), block.error().span.start);
        blocks.push_back(std::move(block).value());
    }

    // 4. Predefined enum references, then the chunk's enum declarations.
    DeclaredEnumSet declared;
    std::vector<uint64_t> enum_starts;
    for (size_t i = 0; i < n; ++i) {
        // Predefined enums are resolved first, while the chunk's own enum declarations are still
        // among its statements.
        for (ast::Statement& s : blocks[i].statements) {
            auto r = enums::resolve_enum_references(s, input.predefined_enums);
            if (!r) return fail(i, r.error(), r.error().span.start);
        }
        size_t before = declared.size();
        enum_starts.push_back(before);
        auto r = declared.add_declarations(blocks[i].statements);
        if (!r) return fail(i, r.error(), r.error().span.start);
        // Only the enums this chunk just added, from before onward, are checked against the
        // specials.
        for (size_t e = before; e < declared.size(); ++e) {
            const DeclaredEnum& added = declared.enums()[e];
            if (is_special(added.name.inner))
                return fail(i, ShadowsSpecialError{std::string(added.name.inner->view()), added.span}, added.span.start);
        }
    }

    // 5. Enum evaluation; its errors belong to the chunk that declared the enum.
    auto enums = declared.evaluate();
    if (!enums) {
        const EnumResolutionError& e = enums.error();
        // The error's enum_index points into the declared table, which gives both the chunk and
        // the declaration's span.
        return fail(chunk_of_index(enum_starts, e.enum_index), e, declared.enums()[e.enum_index].span.start);
    }

    // 6. References to the compile's enums.
    for (size_t i = 0; i < n; ++i) {
        for (ast::Statement& s : blocks[i].statements) {
            auto r = enums::resolve_enum_references(s, enums.value());
            if (!r) return fail(i, r.error(), r.error().span.start);
        }
    }

    // 7. Exports.
    ExportSet exports;
    std::vector<uint64_t> export_starts;
    for (size_t i = 0; i < n; ++i) {
        size_t before = exports.size();
        export_starts.push_back(before);
        // The chunk's export_functions setting goes to the collector along with its statements.
        auto r = exports.collect_exports(blocks[i].statements, chunks[i].export_functions);
        if (!r) return fail(i, r.error(), r.error().span.start);
        for (size_t k = before; k < exports.size(); ++k) {
            const ExportItem& item = exports.items()[k];
            vm::String* name = export_name(item);
            // An export may take neither a special's name nor that of any enum this compile
            // declared; predefined enums are already covered by is_special.
            if (is_special(name) || enums->find_enum(name))
                return fail(i, ShadowsSpecialError{std::string(name->view()), export_span(item)}, export_span(item).start);
        }
    }

    // 8. Merge after the predefined tables.
    FrontEndOutput out;
    // The pin and keep_names keep the interned names of the evaluated macros and enums alive for
    // the output.
    out.names = input.names.pin();
    evaluated->keep_names(out.names);
    enums->keep_names(out.names);
    out.macros = input.predefined_macros;
    // The merged tables put the predefined items first, so every chunk start moves by the
    // predefined count: with 4 predefined macros, starts {0, 2} become {4, 6}.
    for (uint64_t& start : macro_starts) start += out.macros.size();
    out.macros.extend(evaluated.value());
    out.macro_starts = std::move(macro_starts);
    out.enums = input.predefined_enums;
    for (uint64_t& start : enum_starts) start += out.enums.size();
    out.enums.extend(enums.value());
    out.enum_starts = std::move(enum_starts);
    out.exports = std::move(exports);
    out.export_starts = std::move(export_starts);
    out.chunks.reserve(n);
    // The blocks are moved; each chunk's source map handle is copied from the input.
    for (size_t i = 0; i < n; ++i) out.chunks.push_back(ParsedChunk{std::move(blocks[i]), chunks[i].source_map});
    return out;
}

}  // namespace anvil::compiler
