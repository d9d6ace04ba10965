/*
 * Holds the out-of-line parts of the IR: the text and debug forms of ids, locations and operators,
 * the rule for which instruction kinds yield a value, the special members of `Instruction`, and a
 * destructor for `Function` that tears down nested functions in a loop. The id printers all go
 * through one helper that writes a prefix and the slot index.
 */
#include "anvil/compiler/lowering/ir.hpp"


namespace anvil::compiler::ir {

namespace {
// Prints only `index`, so two ids of one slot but different generations print alike.
std::ostream& prefixed(std::ostream& os, const char* prefix, util::Id id) { return os << prefix << id.index; }
}  // namespace

std::ostream& operator<<(std::ostream& os, InstId id) { return prefixed(os, "I", id); }
std::ostream& operator<<(std::ostream& os, BlockId id) { return prefixed(os, "B", id); }
std::ostream& operator<<(std::ostream& os, VarId id) { return prefixed(os, "V", id); }
std::ostream& operator<<(std::ostream& os, ShadowVar id) { return prefixed(os, "S", id); }
std::ostream& operator<<(std::ostream& os, ThisScope id) { return prefixed(os, "Ts", id); }
std::ostream& operator<<(std::ostream& os, CallScope id) { return prefixed(os, "Cs", id); }
std::ostream& operator<<(std::ostream& os, FuncId id) { return prefixed(os, "F", id); }

Instruction::Instruction(const Instruction& o) = default;
Instruction::Instruction(Instruction&& o) noexcept = default;
Instruction& Instruction::operator=(const Instruction& o) = default;
Instruction& Instruction::operator=(Instruction&& o) noexcept = default;
Instruction::~Instruction() = default;

// Converts to `util::Id` first so that the generic id's own `operator<<` supplies the inner text,
// not the prefixed form above.
std::string debug(BlockId id) { return "BlockId(" + to_string(static_cast<util::Id>(id)) + ")"; }
std::string debug(VarId id) { return "VarId(" + to_string(static_cast<util::Id>(id)) + ")"; }

std::ostream& operator<<(std::ostream& os, const InstLocation& loc) {
    // Writes the block's slot index directly after the `B` prefix, then the position within that
    // block's instruction list.
    return os << "B" << loc.block_id.index << ":" << loc.index;
}

std::string debug(const InstLocation& loc) {
    return "InstLocation { block_id: " + debug(loc.block_id) + ", index: " + std::to_string(loc.index) + " }";
}

std::string_view name(UnOp op) {
    switch (op) {
        case UnOp::IsDefined: return "is_defined";
        case UnOp::IsUndefined: return "is_undefined";
        case UnOp::Test: return "test";
        case UnOp::Not: return "not";
        case UnOp::Neg: return "neg";
        case UnOp::BitNeg: return "bitneg";
        case UnOp::Increment: return "increment";
        case UnOp::Decrement: return "decrement";
    }
    // Reached only for a value outside the enumerators, such as one cast from a bad byte; every
    // listed operator returns inside the switch.
    return "?";
}

std::string_view name(BinOp op) {
    switch (op) {
        case BinOp::Add: return "add";
        case BinOp::Sub: return "sub";
        case BinOp::Mult: return "mult";
        case BinOp::Div: return "div";
        case BinOp::Rem: return "rem";
        case BinOp::IDiv: return "idiv";
        case BinOp::Equal: return "equal";
        case BinOp::NotEqual: return "not_equal";
        case BinOp::LessThan: return "less_than";
        case BinOp::LessEqual: return "less_equal";
        case BinOp::GreaterThan: return "greater_than";
        case BinOp::GreaterEqual: return "greater_equal";
        case BinOp::And: return "and";
        case BinOp::Or: return "or";
        case BinOp::Xor: return "xor";
        case BinOp::BitAnd: return "bit_and";
        case BinOp::BitOr: return "bit_or";
        case BinOp::BitXor: return "bit_xor";
        case BinOp::BitShiftLeft: return "bit_shift_left";
        case BinOp::BitShiftRight: return "bit_shift_right";
        case BinOp::NullCoalesce: return "null_coalesce";
    }
    return "?";
}

std::string_view name(BranchCondition::Kind kind) {
    using K = BranchCondition::Kind;
    switch (kind) {
        case K::IsDefined: return "is_defined";
        case K::IsUndefined: return "is_undefined";
        case K::IsTrue: return "is_true";
        case K::IsFalse: return "is_false";
        case K::Equal: return "equal";
        case K::NotEqual: return "not_equal";
        case K::LessThan: return "less_than";
        case K::LessEqual: return "less_equal";
        case K::GreaterThan: return "greater_than";
        case K::GreaterEqual: return "greater_equal";
    }
    return "?";
}

// Kinds that only write state, open or close a scope, or do nothing fall to `default` and yield no
// value: no_op, the open, set and close forms, upsilon, open_call and close_call. A kind added to
// `InstKind` yields no value until it is listed here.
bool kind_has_value(InstKind kind) {
    switch (kind) {
        case InstKind::Copy:
        case InstKind::Constant:
        case InstKind::Closure:
        case InstKind::GetVar:
        case InstKind::GetMagic:
        case InstKind::Globals:
        case InstKind::This:
        case InstKind::Other:
        case InstKind::CurrentClosure:
        case InstKind::NewObject:
        case InstKind::NewArray:
        case InstKind::FixedArgument:
        case InstKind::ArgumentCount:
        case InstKind::Argument:
        case InstKind::GetField:
        case InstKind::GetFieldConst:
        case InstKind::GetIndex:
        case InstKind::GetIndexConst:
        case InstKind::Phi:
        case InstKind::Unary:
        case InstKind::Binary:
        case InstKind::GetReturn:
            return true;
        default:
            return false;
    }
}

Function::~Function() {
    // Move every nested function out before it is destroyed, so dropping a deeply nested tree
    // takes a loop instead of one native frame per level.
    if (functions.empty()) return;
    std::vector<Function> pending;
    auto drain = [&](Function& f) {
        for (auto [id, nested] : f.functions) pending.push_back(std::move(nested));
        f.functions.clear();
    };
    drain(*this);
    while (!pending.empty()) {
        // Taking the function out of `pending` before draining lets `drain` push its children onto
        // the same vector without holding a reference into it across a reallocation.
        Function f = std::move(pending.back());
        pending.pop_back();
        // `f` now has no nested functions, so its own destructor at the end of this iteration
        // returns at the empty check.
        drain(f);
    }
}

}  // namespace anvil::compiler::ir
