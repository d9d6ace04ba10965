#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

namespace {

void ssa(ir::Function& f) { analysis::ssa_conversion(f); }

// A shadow error here means SSA conversion broke its own form.
void shadow_reduction(ir::Function& f) {
    if (auto r = analysis::shadow_reduction(f); !r) fatal("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
}

}  // namespace

const RoundStep kRoundSteps[17] = {
    {"ssa_conversion", ssa},
    {"shadow_reduction", shadow_reduction},
    {"constant_folding", constant_folding},
    {"eliminate_copies", eliminate_copies},
    {"simplify_branches", simplify_branches},
    {"dead_code_elim", dead_code_elim},
    {"remove_unreachable_blocks", remove_unreachable_blocks},
    {"remove_no_ops", remove_no_ops},
    {"branches_to_jumps", branches_to_jumps},
    {"thread_empty_blocks", thread_empty_blocks},
    {"block_simplification", block_simplification},
    {"remove_unreachable_blocks", remove_unreachable_blocks},
    {"remove_unused_variables", remove_unused_variables},
    {"remove_unused_shadow_vars", remove_unused_shadow_vars},
    {"remove_unused_this_scopes", remove_unused_this_scopes},
    {"remove_unused_calls", remove_unused_calls},
    {"remove_unused_functions", remove_unused_functions},
};

}  // namespace anvil::compiler::passes
