/*
 * Builds a chunk's source map on the context arena from its name and line starts, roots it through
 * a SourceMapHandle, then lexes the text with the input's name interner. On a lex error nothing is
 * appended and the error carries the chunk name and the line of its start. Otherwise the tokens,
 * the handle and default parse settings are appended as a new chunk.
 */
#include "anvil/compiler/front_end/preprocessing.hpp"

#include "anvil/vm/context.hpp"

namespace anvil::compiler {

SourceMapHandle::SourceMapHandle(vm::Context& cx, vm::ChunkSourceMap* map)
    : map_(map), root_(cx.roots().stash(map)) {}

std::string ChunkLexError::display() const {
    return error.display() + " at " + std::string(chunk_name.view()) + ":" + std::to_string(line_number + 1);
}

namespace preprocessing {

Result<void, ChunkLexError> add_chunk(CompileInput& input, std::string_view name, std::string_view text) {
    vm::Context& cx = input.names.context();
    auto* map = cx.arena().make<vm::ChunkSourceMap>(vm::BytesRef(name), vm::line_starts(text));
    SourceMapHandle handle(cx, map);
    auto tokens = tokenize(text, input.names);
    if (!tokens) {
        LexError error = std::move(tokens).error();
        // The map turns the error's start position into a 0-based line; display() adds one when
        // printing.
        uint64_t line = map->line_number(error.span.start);
        return unexpected(ChunkLexError{std::move(error), map->name(), line});
    }
    input.chunks.push_back(Chunk{std::move(tokens).value(), std::move(handle), ParseSettings{}, true});
    return {};
}

}  // namespace preprocessing

}  // namespace anvil::compiler
