#pragma once
// Analyses handed from one step of a round to the next on the same function, where the step in
// between keeps them exact. Only a round run by `run_round` hands anything on; a pass run on its
// own always computes its analyses afresh.

#include <optional>

#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/ir.hpp"

namespace anvil::compiler::passes::detail {

// Whether a round run by `run_round` is in progress on this thread.
bool round_active();
// Leaves types and effects of `f`, exact for its IR as it now stands, for the next step on `f`.
void hand_on_types_and_effects(const ir::Function& f, analysis::TypesAndEffects te);
// The types and effects left for `f` by the step before, or a fresh computation. Whatever was
// left is dropped either way.
analysis::TypesAndEffects take_types_and_effects(const ir::Function& f);

}  // namespace anvil::compiler::passes::detail
