#pragma once
// Chunks and the compile input: a compile takes a list of named script sources. Adding a chunk
// lexes its text at once and records its source map (name and line starts) on the script heap,
// where prototypes can keep it for backtraces.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/compiler/front_end/enums.hpp"
#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/macros.hpp"
#include "anvil/compiler/front_end/name_interner.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/compiler/front_end/token.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/chunk_source_map.hpp"

namespace anvil::compiler {

// A chunk's `ChunkSourceMap`, kept alive across safe points for as long as a copy of the handle
// exists.
class SourceMapHandle {
public:
    SourceMapHandle() = default;
    SourceMapHandle(vm::Context& cx, vm::ChunkSourceMap* map);

    vm::ChunkSourceMap* get() const { return map_; }
    vm::ChunkSourceMap* operator->() const { return map_; }
    vm::BytesRef name() const { return map_->name(); }
    uint64_t line_number(uint64_t position) const { return map_->line_number(position); }

private:
    vm::ChunkSourceMap* map_ = nullptr;
    gc::DynamicRoot<vm::ChunkSourceMap> root_;
};

struct Chunk {
    // Edited in place by the macro step before the parser consumes it.
    std::vector<Token> tokens;
    SourceMapHandle source_map;
    ParseSettings parse_settings;
    // Top-level function declarations become exports.
    bool export_functions = true;
};

struct ChunkLexError {
    LexError error;
    vm::BytesRef chunk_name;
    uint64_t line_number;  // 0-based

    // "{lex error} at {chunk}:{line}" with the line 1-based.
    std::string display() const;
};

// What a compile reads: the chunks in the order added, the interner of their names, the active
// configuration and the macros and enums that the host or earlier compiles defined.
struct CompileInput {
    explicit CompileInput(vm::Context& cx) : names(cx) {}

    NameInterner names;
    // Macros defined as `#macro CONFIG:NAME ...` apply only when CONFIG is this name.
    std::string config = "Default";
    MacroSet predefined_macros;
    EnumSet predefined_enums;
    std::vector<Chunk> chunks;
};

namespace preprocessing {

// Lexes `text` and appends it as a chunk named `name`. On a lex error nothing is added.
Result<void, ChunkLexError> add_chunk(CompileInput& input, std::string_view name, std::string_view text);

}  // namespace preprocessing

}  // namespace anvil::compiler
