#include "anvil/compiler/pipeline.hpp"

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/verify_arguments.hpp"
#include "anvil/compiler/analysis/verify_instructions.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler {

namespace {

using K = IrVerificationError::Kind;

template <class E>
IrVerificationError failure(K kind, const E& e) {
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
    std::vector<std::optional<ir::VarId>> seen;  // by this function's variable slot
    std::vector<uint32_t> touched;
    for (const auto& [func_id, nested] : f.functions) {
        for (uint32_t slot : touched) seen[slot].reset();
        touched.clear();
        for (const auto& [var_id, var] : nested.variables) {
            if (var.kind != ir::Variable::Kind::Upper) continue;
            const uint32_t slot = var.parent.index;
            if (slot >= seen.size()) seen.resize(size_t(slot) + 1);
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
    fatal(std::string(stage) + message + "\nIR: " + ir::display(f));
}

void verify_or_stop(std::string_view stage, const ir::Function& f) {
    auto r = check_root(f);
    if (r) r = verify_ir(f);
    if (!r) internal_error(stage, r.error().message, f);
}

// Keeps only the blocks reachable from the start block.
void drop_unreachable_blocks(ir::Function& f) {
    util::BitSlice reachable;
    graph::dfs_walk(
        f.start_block,
        [&](ir::BlockId b) {
            reachable.set(b.index);
            return f.blocks[b].exit.successors();
        },
        [](ir::BlockId) {});
    f.blocks.compact(reachable);
}

// A branch whose two targets are one block is a jump there.
void branches_to_jumps(ir::Function& f) {
    for (auto [id, block] : f.blocks) {
        if (const auto* br = block.exit.get_if<ir::exit::Branch>(); br && br->if_true == br->if_false) {
            block.exit = ir::exit::Jump{br->if_true};
        }
    }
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
    for (const auto& [id, nested] : f.functions) ANVIL_TRY(verify_ir(nested));
    return {};
}

void optimize(ir::Function& f) {
    for (auto [id, nested] : f.functions) optimize(nested);
    analysis::ssa_conversion(f);
    if (auto r = analysis::shadow_reduction(f); !r) {
        fatal("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
    }
    passes::constant_folding(f);
    passes::eliminate_copies(f);
    passes::simplify_branches(f);
    passes::dead_code_elim(f);
    drop_unreachable_blocks(f);
    passes::remove_no_ops(f);
    branches_to_jumps(f);
    passes::thread_empty_blocks(f);
    passes::block_simplification(f);
    drop_unreachable_blocks(f);
    passes::remove_unused_variables(f);
    passes::remove_unused_shadow_vars(f);
    passes::remove_unused_this_scopes(f);
    passes::remove_unused_calls(f);
    passes::remove_unused_functions(f);
}

code_gen::GeneratedFunction optimize_and_generate(PipelineWord word, ir::Function& f, const vm::MagicSet& magic) {
    if (word.verify()) verify_or_stop("Internal IR Generation Error: ", f);
    if (const uint8_t rounds = word.rounds(); rounds != 0) {
        for (uint8_t i = 0; i < rounds; ++i) optimize(f);
        if (word.verify()) verify_or_stop("Internal IR Optimization Error: ", f);
    }
    auto generated = code_gen::generate(f, magic, code_gen::HeapIndexes{});
    if (!generated) internal_error("Internal Codegen Error: ", generated.error().to_string(), f);
    return std::move(*generated);
}

}  // namespace anvil::compiler
