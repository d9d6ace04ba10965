/*
 * Checks that every id the function's blocks refer to names something the function holds. Each
 * block, reachable or not, is checked in the map's order. Its exit's successors come first, then
 * each instruction: its own entry, its sources, and the variable, 'this' scope, shadow variable or
 * sub-function it names. Its exit's sources come last. The first failure is returned, with the
 * payload field for its kind filled in.
 */
#include "anvil/compiler/analysis/verify_instructions.hpp"

#include <optional>

namespace anvil::compiler::analysis {

namespace {
using Kind = InstructionReferenceError::Kind;
}

std::string InstructionReferenceError::to_string() const {
    std::string at = ir::to_string(location);
    switch (kind) {
        case Kind::InvalidInstruction: return "instruction " + at + " is invalid";
        // A successor error names only the block, and the location's index is not shown.
        case Kind::InvalidSuccessor: return ir::to_string(location.block_id) + " successor is invalid";
        case Kind::InvalidSource: return "instruction " + at + " references invalid source";
        case Kind::InvalidVariable: return "instruction " + at + " references invalid variable";
        case Kind::InvalidShadowVariable: return "instruction " + at + " references invalid shadow variable";
        case Kind::InvalidThisScope: return "instruction " + at + " references invalid 'this' scope";
        case Kind::InvalidSubFunction: return "instruction " + at + " references invalid sub-function";
    }
    return {};
}

std::ostream& operator<<(std::ostream& os, const InstructionReferenceError& e) { return os << e.to_string(); }

Result<void, InstructionReferenceError> verify_instructions(const ir::Function& f) {
    // Value-initialising leaves every payload field at its default except the one the caller sets.
    auto error = [](Kind k, ir::InstLocation loc) {
        InstructionReferenceError e{};
        e.kind = k;
        e.location = loc;
        return e;
    };
    // A source must both exist and yield a value, so naming an instruction without a value is as
    // invalid as naming a missing one.
    auto is_value = [&](ir::InstId id) {
        const ir::InstEntry* entry = f.instructions.get(id);
        return entry && entry->instruction.has_value();
    };
    for (const auto& item : f.blocks) {
        // Plain names, not structured bindings: the lambdas below capture them, which not every
        // compiler we build with allows for bindings.
        const ir::BlockId b = item.first;
        const ir::Block& block = item.second;
        for (ir::BlockId s : block.exit.successors()) {
            if (!f.blocks.contains(s)) {
                // Successor errors use position 0 of the block, since they belong to no
                // instruction.
                auto e = error(Kind::InvalidSuccessor, {b, 0});
                e.successor = s;
                return unexpected(e);
            }
        }
        for (size_t i = 0; i < block.instructions.size(); ++i) {
            ir::InstLocation loc{b, i};
            ir::InstId id = block.instructions[i];
            // An id missing from the instruction table is reported before its sources, which could
            // not be read.
            const ir::InstEntry* entry = f.instructions.get(id);
            if (!entry) {
                auto e = error(Kind::InvalidInstruction, loc);
                e.id = id;
                return unexpected(e);
            }
            const ir::Instruction& inst = entry->instruction;
            std::optional<InstructionReferenceError> bad;
            // for_each_source visits every source, so the guard keeps the first bad one and skips
            // the rest.
            inst.for_each_source([&](ir::InstId s) {
                if (bad || is_value(s)) return;
                bad = error(Kind::InvalidSource, loc);
                bad->id = s;
            });
            if (bad) return unexpected(*bad);
            // Variable errors are kept in `bad` and returned after the switch, while the other
            // kinds return from inside it.
            auto var_check = [&](ir::VarId v) -> std::optional<InstructionReferenceError> {
                if (f.variables.contains(v)) return std::nullopt;
                auto e = error(Kind::InvalidVariable, loc);
                e.var = v;
                return e;
            };
            switch (inst.kind()) {
                case ir::InstKind::Closure: {
                    ir::FuncId fn = inst.get_if<ir::op::Closure>()->func;
                    if (!f.functions.contains(fn)) {
                        auto e = error(Kind::InvalidSubFunction, loc);
                        e.func = fn;
                        return unexpected(e);
                    }
                    break;
                }
                case ir::InstKind::OpenVar: bad = var_check(inst.get_if<ir::op::OpenVar>()->var); break;
                case ir::InstKind::GetVar: bad = var_check(inst.get_if<ir::op::GetVar>()->var); break;
                case ir::InstKind::SetVar: bad = var_check(inst.get_if<ir::op::SetVar>()->var); break;
                case ir::InstKind::CloseVar: bad = var_check(inst.get_if<ir::op::CloseVar>()->var); break;
                case ir::InstKind::OpenThisScope:
                case ir::InstKind::SetThis:
                case ir::InstKind::CloseThisScope: {
                    // All three kinds carry a scope, and the kind picks which op to read it from.
                    ir::ThisScope ts = inst.kind() == ir::InstKind::OpenThisScope
                                           ? inst.get_if<ir::op::OpenThisScope>()->scope
                                       : inst.kind() == ir::InstKind::SetThis ? inst.get_if<ir::op::SetThis>()->scope
                                                                              : inst.get_if<ir::op::CloseThisScope>()->scope;
                    if (!f.this_scopes.contains(ts)) {
                        auto e = error(Kind::InvalidThisScope, loc);
                        e.this_scope = ts;
                        return unexpected(e);
                    }
                    break;
                }
                case ir::InstKind::Phi:
                case ir::InstKind::Upsilon: {
                    ir::ShadowVar s = inst.kind() == ir::InstKind::Phi ? inst.get_if<ir::op::Phi>()->shadow
                                                                       : inst.get_if<ir::op::Upsilon>()->shadow;
                    if (!f.shadow_vars.contains(s)) {
                        auto e = error(Kind::InvalidShadowVariable, loc);
                        e.shadow = s;
                        return unexpected(e);
                    }
                    break;
                }
                default:
                    break;
            }
            if (bad) return unexpected(*bad);
        }
        // A fresh `bad` for the exit, separate from the one used for instructions above.
        std::optional<InstructionReferenceError> bad;
        block.exit.for_each_source([&](ir::InstId s) {
            if (bad || is_value(s)) return;
            // Exit sources are reported at the index one past the last instruction, which is the
            // exit's own position.
            bad = error(Kind::InvalidSource, {b, block.instructions.size()});
            bad->id = s;
        });
        if (bad) return unexpected(*bad);
    }
    return {};
}

}  // namespace anvil::compiler::analysis
