/*
 * Checks a function's IR, runs the requested optimisation rounds and generates its code, stopping
 * the process on any fault of the compiler itself. verify_ir runs its checks in a fixed order,
 * returns the first failure and recurses into nested functions. verify_or_stop adds the root-only
 * rule that no variable is an upper variable. optimize_and_generate reads the verify flag and
 * round count from the PipelineWord and returns only code-generation errors that are script
 * limits.
 */
#include "anvil/compiler/pipeline.hpp"

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/verify_arguments.hpp"
#include "anvil/compiler/analysis/verify_instructions.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler {

namespace {

using K = IrVerificationError::Kind;

template <class E>
IrVerificationError failure(K kind, const E& e) {
    // The analysis error's text becomes the message; the kind records which check failed.
    return IrVerificationError{kind, ir::to_string(e)};
}

// A function compiled on its own has no enclosing function, so none of its variables may stand
// for an enclosing one.
Result<void, IrVerificationError> check_root(const ir::Function& f) {
    for (const auto& [id, var] : f.variables) {
        if (var.kind == ir::Variable::Kind::Upper) {
            return unexpected(IrVerificationError{K::UpperVariables, "root function has an upper variable " + ir::to_string(id)});
        }
    }
    return {};
}

// Each upper variable of a nested function names a live variable of this function, and no nested
// function names one variable twice. Sibling functions may share a captured variable: they share
// its heap cell at run time.
Result<void, IrVerificationError> check_upper_variables(const ir::Function& f) {
    // Maps a parent variable slot to the nested variable that first named it, within the current
    // nested function only.
    std::vector<std::optional<ir::VarId>> seen;  // by this function's variable slot
    std::vector<uint32_t> touched;
    for (const auto& [func_id, nested] : f.functions) {
        // Only slots set by the previous nested function are cleared, so the reset costs that
        // function's upper variables, not the whole table; clearing per function is what lets
        // siblings share a parent variable.
        for (uint32_t slot : touched) seen[slot].reset();
        touched.clear();
        for (const auto& [var_id, var] : nested.variables) {
            if (var.kind != ir::Variable::Kind::Upper) continue;
            const uint32_t slot = var.parent.index;
            if (slot >= seen.size()) seen.resize(size_t(slot) + 1);
            // Example: two upper variables of one nested function with parent slot 3; the second
            // finds seen[3] set and the error names both.
            if (seen[slot]) {
                return unexpected(IrVerificationError{K::UpperVariables, ir::to_string(func_id) +
                                                                            " references the same upper variable as " +
                                                                            ir::to_string(*seen[slot]) + " and " +
                                                                            ir::to_string(var_id)});
            }
            seen[slot] = var_id;
            touched.push_back(slot);
            if (!f.variables.contains(var.parent)) {
                return unexpected(IrVerificationError{K::UpperVariables, ir::to_string(func_id) + " has variable " +
                                                                            ir::to_string(var_id) +
                                                                            " which references a non-existent upper variable"});
            }
        }
    }
    return {};
}

[[noreturn]] void internal_error(std::string_view stage, const std::string& message, const ir::Function& f) {
    // The whole IR text is appended so the failing function can be inspected from the message
    // alone.
    fatal(std::string(stage) + message + "\nIR: " + ir::display(f));
}

void verify_or_stop(std::string_view stage, const ir::Function& f) {
    // The root check runs only here at the top, because verify_ir also recurses into nested
    // functions, which may have upper variables.
    auto r = check_root(f);
    if (r) r = verify_ir(f);
    if (!r) internal_error(stage, r.error().message, f);
}

}  // namespace

Result<void, IrVerificationError> verify_ir(const ir::Function& f) {
    if (auto r = analysis::verify_instructions(f); !r) return unexpected(failure(K::Instructions, r.error()));
    if (auto r = analysis::verify_arguments(f); !r) return unexpected(failure(K::Arguments, r.error()));
    ANVIL_TRY(check_upper_variables(f));
    if (auto r = analysis::instruction_liveness(f); !r) return unexpected(failure(K::InstructionUses, r.error()));
    if (auto r = analysis::shadow_liveness(f); !r) return unexpected(failure(K::Shadows, r.error()));
    if (auto r = analysis::variable_liveness(f); !r) return unexpected(failure(K::Variables, r.error()));
    if (auto r = analysis::this_scope_liveness(f); !r) return unexpected(failure(K::ThisScopeNesting, r.error()));
    if (auto r = analysis::call_scope_liveness(f); !r) return unexpected(failure(K::CallScopeNesting, r.error()));
    // Nested functions are checked after this function's own checks; the first failure anywhere
    // ends the walk.
    for (const auto& [id, nested] : f.functions) ANVIL_TRY(verify_ir(nested));
    return {};
}

void optimize(ir::Function& f) {
    // Nested functions are optimised first, so the round on f sees them already optimised.
    for (auto [id, nested] : f.functions) optimize(nested);
    passes::run_round(f);
}

Result<code_gen::GeneratedFunction, code_gen::CodegenError> optimize_and_generate(PipelineWord word, ir::Function& f,
                                                                                  const vm::MagicSet& magic) {
    if (word.verify()) verify_or_stop("Internal IR Generation Error: ", f);
    // The count comes from bits 40..47, so at most 255; with zero rounds the second verification
    // is skipped too.
    if (const uint8_t rounds = word.rounds(); rounds != 0) {
        for (uint8_t i = 0; i < rounds; ++i) optimize(f);
        if (word.verify()) verify_or_stop("Internal IR Optimization Error: ", f);
    }
    auto generated = code_gen::generate(f, magic, code_gen::HeapIndexes{});
    // Only a script limit goes back to the caller; any other code-generation error stops the
    // process with the IR text.
    if (!generated && !generated.error().is_script_limit())
        internal_error("Internal Codegen Error: ", generated.error().to_string(), f);
    return generated;
}

}  // namespace anvil::compiler
