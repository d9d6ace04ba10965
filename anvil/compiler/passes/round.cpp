/*
 * Runs one optimisation round as a fixed table of steps and passes a types-and-effects analysis
 * between steps through thread-local state. A RoundScope marks the thread as inside a round.
 * hand_on_types_and_effects stores an analysis tagged with its function, and
 * take_types_and_effects hands it only to a step working on that same function, computing it
 * afresh otherwise. run_round clears the store after every step except simplify_branches.
 */
#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/compiler/passes/round_analyses.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

namespace {

void ssa(ir::Function& f) { analysis::ssa_conversion(f); }

// A shadow error here means SSA conversion broke its own form.
void shadow_reduction(ir::Function& f) {
    // Any error stops the process with its debug text; nothing is returned to the caller.
    if (auto r = analysis::shadow_reduction(f); !r) fatal("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
}

struct RoundState {
    bool active = false;
    const ir::Function* function = nullptr;
    std::optional<analysis::TypesAndEffects> types;
};

RoundState& round_state() {
    // Thread-local, so rounds on different threads never see each other's stored analysis.
    thread_local RoundState state;
    return state;
}

}  // namespace

namespace detail {

// Saving the prior flag lets scopes nest: an inner scope's end restores the outer flag, but it
// still drops any stored analysis.
RoundScope::RoundScope() : was_active_(round_state().active) {
    RoundState& state = round_state();
    state.active = true;
    state.function = nullptr;
    state.types.reset();
}

RoundScope::~RoundScope() {
    RoundState& state = round_state();
    state.active = was_active_;
    state.function = nullptr;
    state.types.reset();
}

bool round_active() { return round_state().active; }

const analysis::TypesAndEffects* types_and_effects_left(const ir::Function& f) {
    const RoundState& state = round_state();
    return state.types && state.function == &f ? &*state.types : nullptr;
}

void hand_on_types_and_effects(const ir::Function& f, analysis::TypesAndEffects te) {
    RoundState& state = round_state();
    // Outside a round the analysis is discarded, so a pass run alone leaves nothing behind.
    if (!state.active) return;
    state.function = &f;
    state.types.emplace(std::move(te));
}

analysis::TypesAndEffects take_types_and_effects(const ir::Function& f) {
    RoundState& state = round_state();
    std::optional<analysis::TypesAndEffects> left = std::move(state.types);
    const bool mine = state.function == &f;
    // A moved-from optional stays engaged, so it is reset explicitly; the stored analysis is
    // dropped whether or not it matched.
    state.types.reset();
    state.function = nullptr;
    // Matching is by address only.
    if (left && mine) return std::move(*left);
    return analysis::types_and_effects(f);
}

}  // namespace detail

void run_round(ir::Function& f) {
    detail::RoundScope scope;
    RoundState& state = round_state();
    for (const RoundStep& step : kRoundSteps) {
        step.run(f);
        // Only dead code elimination takes what simplify_branches leaves, right after it.
        if (step.run != simplify_branches) {
            state.function = nullptr;
            state.types.reset();
        }
    }
}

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
