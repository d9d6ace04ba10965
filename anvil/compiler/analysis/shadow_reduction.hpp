#pragma once
// Shadow reduction: removes what shadow liveness shows to be useless after SSA conversion:
// upsilons whose value no phi can read (they become no_op), and phis whose live upsilons all carry
// the same instruction (the phi becomes a copy of it, the upsilons no_op). Shadow variables are
// never deleted; only their instructions change.

#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

// On an error of shadow liveness the function is left unchanged and the error returned.
Result<void, ShadowVerificationError> shadow_reduction(ir::Function& f);

}  // namespace anvil::compiler::analysis
