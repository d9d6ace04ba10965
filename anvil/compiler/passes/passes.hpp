#pragma once
// The optimisation passes of one round, in the order the pipeline runs them. Each rewrites the
// function in place: an instruction made dead or redundant becomes `no_op` (same id, position and
// span) and is dropped later by `remove_no_ops`; side tables lose unused entries but are never
// renumbered.

#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::passes {

// One optimisation round after SSA conversion and shadow reduction, in this order:
void constant_folding(ir::Function& f);
void eliminate_copies(ir::Function& f);
void simplify_branches(ir::Function& f);
void dead_code_elim(ir::Function& f);
// Keeps only the blocks reachable from the start block.
void remove_unreachable_blocks(ir::Function& f);
void remove_no_ops(ir::Function& f);
// A branch whose two targets are one block becomes a jump there.
void branches_to_jumps(ir::Function& f);
void thread_empty_blocks(ir::Function& f);
void block_simplification(ir::Function& f);
void remove_unused_variables(ir::Function& f);
void remove_unused_shadow_vars(ir::Function& f);
void remove_unused_this_scopes(ir::Function& f);
void remove_unused_calls(ir::Function& f);
void remove_unused_functions(ir::Function& f);

// The steps of one round after the nested functions' rounds, by name, in order (SSA conversion and
// shadow reduction first; the unreachable-block removal appears twice).
struct RoundStep {
    const char* name;
    void (*run)(ir::Function& f);
};
extern const RoundStep kRoundSteps[17];

// Runs the steps of `kRoundSteps` in order on `f` (whose nested functions have had their round).
// Where a step leaves an analysis exact for the next step, that step takes it instead of
// computing it again; the IR produced is the same as running the steps one by one.
void run_round(ir::Function& f);

}  // namespace anvil::compiler::passes
