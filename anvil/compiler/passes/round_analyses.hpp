#pragma once
// Analyses handed from one step of a round to the next on the same function, where the step in
// between keeps them exact. Only a round run by `run_round` hands anything on; a pass run on its
// own always computes its analyses afresh.

#include <optional>

#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::passes::detail {

// While it lives, the steps run on this thread hand analyses on as in a round (`run_round` holds
// one; tests run steps one by one under one).
class RoundScope {
public:
    RoundScope();
    ~RoundScope();
    RoundScope(const RoundScope&) = delete;
    RoundScope& operator=(const RoundScope&) = delete;

private:
    bool was_active_;
};

// Whether a round is in progress on this thread.
bool round_active();
// What the last step left for `f`, still there for the next step to take; null when nothing.
const analysis::TypesAndEffects* types_and_effects_left(const ir::Function& f);
// Leaves types and effects of `f`, exact for its IR as it now stands, for the next step on `f`.
void hand_on_types_and_effects(const ir::Function& f, analysis::TypesAndEffects te);
// The types and effects left for `f` by the step before, or a fresh computation. Whatever was
// left is dropped either way.
analysis::TypesAndEffects take_types_and_effects(const ir::Function& f);

}  // namespace anvil::compiler::passes::detail
