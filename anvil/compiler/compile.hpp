#pragma once
// The script compiler's single entry: every chunk of a run compiles in one call. The front end runs
// over all chunks together; exported functions are published as read-only globals before anything
// is lowered, so every unit sees every exported name; then each exported function and each chunk's
// top level goes through lowering, the per-function pipeline and prototype building. The caller
// makes closures of the returned top-level prototypes.
//
// Heap safety: nothing collects during the compile (it holds the heap for the whole call), so the
// cells it makes are safe in locals until it returns; everything it hands back is rooted by the
// output's `root` handle before the caller reaches its next safe point.

#include <array>
#include <cstdint>
#include <vector>

#include "anvil/compiler/compile_error.hpp"
#include "anvil/compiler/front_end.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/compiler/pipeline.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/util/result.hpp"

namespace anvil::vm {
class MagicSet;
class Prototype;
}  // namespace anvil::vm

namespace anvil::compiler {

// Six bytes per chunk: 0 block scoping, 1 nested functions capture the enclosing function's
// variables, 2 constructors allowed, 3 try/catch allowed, 4 verify the IR, 5 optimisation rounds.
struct CompileSettings {
    std::array<uint8_t, 6> bytes{0, 0, 1, 1, 0, 2};

    // What the bootstrap passes for every chunk.
    static CompileSettings bootstrap() { return {}; }
    static CompileSettings with(bool verify, uint8_t rounds) {
        CompileSettings s;
        s.bytes[4] = verify ? 1 : 0;
        s.bytes[5] = rounds;
        return s;
    }

    // Bytes 0..3, byte 0 lowest.
    uint32_t ir_flag_word() const {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    PipelineWord pipeline_word() const {
        return PipelineWord{uint64_t(ir_flag_word()) | uint64_t(bytes[4] & 1) << 32 | uint64_t(bytes[5]) << 40};
    }
};

// The cells a compile hands back, traced as one root.
class CompiledCells final : public gc::Cell {
public:
    std::vector<vm::Prototype*> prototypes;
    vm::MagicSet* magic = nullptr;
    void trace(gc::Tracer& t) const override;
};

struct CompiledFunction {
    ir::Function function;  // as optimised
    vm::Prototype* prototype = nullptr;
};

struct CompileOutput {
    // One per chunk, in chunk order.
    std::vector<vm::Prototype*> prototypes;
    // All exported functions in export order, then all chunks in chunk order.
    std::vector<CompiledFunction> functions;
    MacroSet macros;
    EnumSet enums;
    GlobalVariableNames export_names;
    vm::MagicSet* magic = nullptr;
    // Keeps the prototypes and the magic set alive across safe points, and the names the IR and
    // the tables refer to.
    gc::DynamicRoot<CompiledCells> root;
    NamePin names;
};

// `settings`: one per chunk (a different count is a fault of the caller and stops the process).
// `export_names`: the `globalvar` names of earlier compiles; this compile adds its own.
// `magic`: every global known so far; the exported functions are added to it.
Result<CompileOutput, CompileError> compile(CompileInput input, const std::vector<CompileSettings>& settings,
                                            GlobalVariableNames export_names, vm::MagicSet* magic);

}  // namespace anvil::compiler
