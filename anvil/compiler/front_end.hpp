#pragma once
// The front end of one compile, over all its chunks together (macros, enums and exports are
// global to a compile), in a fixed order:
//   1. collect the `#macro` lines of every chunk;            errors: `Macro`
//   2. evaluate the macros for the active configuration;     `RecursiveMacro`
//   3. per chunk: expand the compile's macros, then the predefined ones, and parse; `Parsing`
//   4. per chunk: resolve references to predefined enums, take out its enum declarations and
//      check their names against the specials;               `EnumEvaluation`, `Enum`, `ShadowsSpecial`
//   5. evaluate the compile's enums;                         `EnumResolution`
//   6. per chunk: resolve references to the compile's enums; `EnumEvaluation`
//   7. per chunk: take out its exports and check their names against the specials and the
//      compile's enums;                                      `DuplicateExport`, `ShadowsSpecial`
//   8. merge the compile's macros and enums after the predefined ones.
// Specials are the names the host or an earlier compile owns: entries of the `MagicSet`, the
// predefined enums and the declared global variable names.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/compiler/compile_error.hpp"
#include "anvil/compiler/front_end/enums.hpp"
#include "anvil/compiler/front_end/exports.hpp"
#include "anvil/compiler/front_end/macros.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"
#include "anvil/util/result.hpp"

namespace anvil::vm {
class MagicSet;
}

namespace anvil::compiler {

// The declared global variable names (`globalvar`s of earlier compiles), as interned strings.
using GlobalVariableNames = std::unordered_set<const vm::String*>;

struct ParsedChunk {
    // The top-level statements left after macro lines, enum declarations and exports were taken out.
    ast::Block block;
    SourceMapHandle source_map;
};

struct FrontEndOutput {
    std::vector<ParsedChunk> chunks;
    // The predefined macros followed by the compile's; per chunk, the index of its first macro.
    MacroSet macros;
    std::vector<uint64_t> macro_starts;
    // The predefined enums followed by the compile's; per chunk, the index of its first enum.
    EnumSet enums;
    std::vector<uint64_t> enum_starts;
    // The compile's exports; per chunk, the index of its first item.
    ExportSet exports;
    std::vector<uint64_t> export_starts;
    // Keeps every name of the trees and tables alive.
    NamePin names;
};

// Runs the front end over every chunk of the input, whose token vectors it consumes. The first
// error is returned with its chunk and line.
Result<FrontEndOutput, CompileError> compile_front_end(CompileInput& input, const GlobalVariableNames& globals,
                                                       const vm::MagicSet& magic);

// The chunk an item with the given index came from: the last chunk whose start entry is at most
// the index.
size_t chunk_of_index(const std::vector<uint64_t>& starts, uint64_t index);

}  // namespace anvil::compiler
