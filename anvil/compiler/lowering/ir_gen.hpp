#pragma once
// Lowering of syntax trees to the intermediate form: one `ir::Function` per exported function
// declaration and per chunk's remaining top-level code, with every nested function lowered inside
// its parent. Source text that parsed but breaks a rule of the lowering comes back as an
// `IrGenError`; nothing of the partial function survives.
//
// Trees from the parser are at most `ast::kMaxTreeHeight` nodes tall, which bounds the lowering's
// recursion; a taller tree is refused as a broken invariant rather than risking the native stack.

#include <cstdint>

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/compiler/lowering/global_resolver.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/compiler/lowering/ir_gen_error.hpp"
#include "anvil/compiler/front_end/name_interner.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

// The four IR flags of a chunk's compile settings.
struct IrFlags {
    // Every body, block, branch, loop body, `for` statement and step, `case`, `default`, `with`
    // body and `catch` clause opens its own scope; otherwise a function's declarations share one.
    bool block_scoping = false;
    // Nested functions see every name visible where they are written, as upper variables;
    // otherwise none of the enclosing function's (`try` bodies always do).
    bool closure_capture = false;
    bool allow_constructors = true;
    bool allow_try_catch = true;

    // The 32-bit flag word: byte 0 (block scoping) in the lowest bits, each byte 0 or 1.
    static IrFlags from_word(uint32_t word) {
        return {(word & 0xff) != 0, ((word >> 8) & 0xff) != 0, ((word >> 16) & 0xff) != 0, ((word >> 24) & 0xff) != 0};
    }
    uint32_t word() const {
        return uint32_t(block_scoping) | uint32_t(closure_capture) << 8 | uint32_t(allow_constructors) << 16 |
               uint32_t(allow_try_catch) << 24;
    }
};

namespace ir_gen {

// A chunk's top-level statements (what the front end left after taking out its exports), as a
// function with reference `Chunk`.
Result<ir::Function, IrGenError> lower_chunk(IrFlags flags, NameInterner& names, const GlobalResolver& resolver,
                                             const ast::Block& statements);

// An exported function declaration, as a function with reference `Named` (name, declaration span).
Result<ir::Function, IrGenError> lower_function(IrFlags flags, NameInterner& names, const GlobalResolver& resolver,
                                                const ast::stmt::Function& declaration);

}  // namespace ir_gen
}  // namespace anvil::compiler
