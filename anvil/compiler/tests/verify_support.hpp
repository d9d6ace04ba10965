#pragma once
// Runs every verifier of the intermediate form over a function and its nested functions, in the
// order the compile's IR verification uses, and the conversion passes that put it into SSA form.

#include <string>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/verify_arguments.hpp"
#include "anvil/compiler/analysis/verify_instructions.hpp"
#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::testing {

// The first failure's text, or "" when every check passes.
inline std::string verify_all(const ir::Function& f) {
    if (auto r = analysis::verify_instructions(f); !r) return r.error().to_string();
    if (auto r = analysis::verify_arguments(f); !r) return r.error().to_string();
    if (auto r = analysis::instruction_liveness(f); !r) return r.error().to_string();
    if (auto r = analysis::shadow_liveness(f); !r) return r.error().to_string();
    if (auto r = analysis::variable_liveness(f); !r) return r.error().to_string();
    if (auto r = analysis::this_scope_liveness(f); !r) return r.error().to_string();
    if (auto r = analysis::call_scope_liveness(f); !r) return r.error().to_string();
    for (const auto& [id, nested] : f.functions) {
        std::string e = verify_all(nested);
        if (!e.empty()) return ir::to_string(id) + ": " + e;
    }
    return "";
}

// SSA conversion and shadow reduction, nested functions first.
inline void convert_to_ssa(ir::Function& f) {
    for (auto [id, nested] : f.functions) convert_to_ssa(nested);
    analysis::ssa_conversion(f);
    if (!analysis::shadow_reduction(f)) ADD_FAILURE() << "shadow reduction failed";
}

}  // namespace anvil::compiler::testing
