#pragma once
// Code generation: one optimised `ir::Function` and, recursively, its nested functions become
// register-based VM instructions with their constant table, sub-functions and heap-variable
// descriptors. Blocks are laid out in reverse post-order from the start block; a jump to the next
// block is left out and a branch whose true target comes next is one inverted conditional jump.
//
// The VM's register window is not cleared when a frame starts: every register is written before
// it is read because every value is defined before its uses, and every phi's shadow register is
// written by an upsilon on each path to it.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/compiler/code_gen/codegen_error.hpp"
#include "anvil/compiler/code_gen/heap_alloc.hpp"
#include "anvil/compiler/front_end/constant.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/instructions/bytecode.hpp"
#include "anvil/vm/prototype.hpp"

namespace anvil::vm {
class ChunkSourceMap;
class Context;
class MagicSet;
}  // namespace anvil::vm

namespace anvil::compiler::code_gen {

using HeapIndexes = util::SecondaryMap<ir::VarId, HeapIdx>;

struct GeneratedFunction {
    vm::FunctionRef reference;
    vm::ByteCode bytecode;
    std::vector<Constant> constants;           // in index order
    std::vector<GeneratedFunction> functions;  // in sub-function index order
    std::vector<HeapVar> heap_vars;
};

// `enclosing`: the heap slots of the enclosing function (empty for an exported function or a
// chunk). The first limit reached ends the whole tree.
Result<GeneratedFunction, CodegenError> generate(const ir::Function& f, const vm::MagicSet& magic,
                                                 const HeapIndexes& enclosing);

// The constant table of one function: constants deduplicated by kind and payload (floats by bit
// pattern, so 0.0 and -0.0 are two entries; strings by identity), indexes in first-use order.
class ConstantTable {
public:
    Result<uint16_t, CodegenError> add(const Constant& c);
    const std::vector<Constant>& constants() const { return constants_; }
    std::vector<Constant> take() { return std::move(constants_); }

private:
    struct Key {
        uint8_t kind;
        uint64_t payload;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept;
    };
    std::vector<Constant> constants_;
    std::unordered_map<Key, uint16_t, KeyHash> index_;
};

// Appends the pushes of `values` (held in `registers`) in groups of four, then three, two or one.
void push_values(std::vector<std::pair<vm::Instruction, util::Span>>& code, std::span<const uint8_t> registers,
                 util::Span span);

// The VM's form of a generated function tree.
vm::PrototypeSource to_prototype_source(GeneratedFunction f);

// Builds the prototype tree on the heap (children first), each checked by the VM.
vm::Prototype* build_prototype(vm::Context& cx, GeneratedFunction f, vm::ChunkSourceMap* chunk, vm::MagicSet* magic);

}  // namespace anvil::compiler::code_gen
