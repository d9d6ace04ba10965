/*
 * Turns a verified, optimised IR function and its nested functions into VM instructions.
 * generate_function runs the liveness analyses and allocates registers and heap slots. It
 * generates every nested function before its parent, so each sub-function index is fixed before
 * the parent's Closure instructions need it. It then drives a Generator over the blocks in reverse
 * post-order. The Generator appends to one instruction list, records where each block starts and
 * which instructions jump where, and patches every jump once all blocks are placed. generate fills
 * in a fallback source position for errors, and to_prototype_source converts the finished tree
 * into the VM's form.
 */
#include "anvil/compiler/code_gen/generate.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/code_gen/register_alloc.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/magic.hpp"

namespace anvil::compiler::code_gen {

using vm::Opcode;
using Code = std::vector<std::pair<vm::Instruction, util::Span>>;

// ---- Constants --------------------------------------------------------------------------------

size_t ConstantTable::KeyHash::operator()(const Key& k) const noexcept {
    // Multiplying spreads the payload's bits, and adding the kind keeps the same payload under two
    // kinds (integer 1 and boolean true) apart in most cases; equality on Key still separates them
    // if they collide.
    uint64_t h = k.payload * 0x9e3779b97f4a7c15ULL + k.kind;
    // Folds the high bits into the low ones, which the bucket index mostly uses.
    return size_t(h ^ (h >> 29));
}

// Returns the existing index when an equal key was added before, so repeated uses of one constant
// share a slot.
Result<uint16_t, CodegenError> ConstantTable::add(const Constant& c) {
    Key key{uint8_t(c.kind()), 0};
    switch (c.kind()) {
        case Constant::Kind::Undefined: break;
        case Constant::Kind::Boolean: key.payload = c.as_boolean() ? 1 : 0; break;
        // Negative integers keep their two's-complement bits, so -1 and the all-ones payload are
        // one key only within the Integer kind.
        case Constant::Kind::Integer: key.payload = uint64_t(c.as_integer()); break;
        case Constant::Kind::Float: key.payload = std::bit_cast<uint64_t>(c.as_float()); break;
        // Strings are keyed by pointer, so two distinct string objects with equal text get two
        // entries.
        case Constant::Kind::String: key.payload = uint64_t(reinterpret_cast<uintptr_t>(c.as_string())); break;
    }
    if (auto it = index_.find(key); it != index_.end()) return it->second;
    // Indexes are 16 bits wide. The check runs before the push, so a table holding 0xffff entries
    // still takes one more at index 0xffff. The next new constant after that fails, which allows
    // at most 65536 entries.
    if (constants_.size() > 0xffff) return unexpected(CodegenError::of(CodegenError::Kind::TooManyConstants));
    uint16_t index = uint16_t(constants_.size());
    constants_.push_back(c);
    index_.emplace(key, index);
    return index;
}

// ---- Pushes -----------------------------------------------------------------------------------

void push_values(Code& code, std::span<const uint8_t> r, util::Span span) {
    // Example: 7 registers give one StackPush4 of r[0..3] and then one StackPush3 of r[4..6]; an
    // empty span emits nothing.
    size_t i = 0;
    // The test subtracts and never compares i + 4 with the size. Since i never passes the size,
    // `r.size() - i` cannot wrap around.
    for (; r.size() - i >= 4; i += 4)
        code.emplace_back(vm::Instruction(Opcode::StackPush4, {r[i], r[i + 1], r[i + 2], r[i + 3]}), span);
    switch (r.size() - i) {
        case 3: code.emplace_back(vm::Instruction(Opcode::StackPush3, {r[i], r[i + 1], r[i + 2]}), span); break;
        case 2: code.emplace_back(vm::Instruction(Opcode::StackPush2, {r[i], r[i + 1]}), span); break;
        case 1: code.emplace_back(vm::Instruction(Opcode::StackPush1, {r[i]}), span); break;
        default: break;
    }
}

namespace {

using ir::BlockId;
using ir::InstId;
using Cond = ir::BranchCondition::Kind;

// Maps each unary operator to the opcode of the same meaning; a value outside the enum stops the
// process.
Opcode unary_opcode(ir::UnOp op) {
    switch (op) {
        case ir::UnOp::IsDefined: return Opcode::IsDefined;
        case ir::UnOp::IsUndefined: return Opcode::IsUndefined;
        case ir::UnOp::Test: return Opcode::Test;
        case ir::UnOp::Not: return Opcode::Not;
        case ir::UnOp::Neg: return Opcode::Neg;
        case ir::UnOp::BitNeg: return Opcode::BitNeg;
        case ir::UnOp::Increment: return Opcode::Increment;
        case ir::UnOp::Decrement: return Opcode::Decrement;
    }
    fatal("internal error: entered unreachable code");
}

// The opcode of a binary operator, and whether its operands are exchanged (the VM has only the
// less-than forms).
std::pair<Opcode, bool> binary_opcode(ir::BinOp op) {
    switch (op) {
        case ir::BinOp::Add: return {Opcode::Add, false};
        case ir::BinOp::Sub: return {Opcode::Sub, false};
        case ir::BinOp::Mult: return {Opcode::Mult, false};
        case ir::BinOp::Div: return {Opcode::Div, false};
        case ir::BinOp::Rem: return {Opcode::Rem, false};
        case ir::BinOp::IDiv: return {Opcode::IntDiv, false};
        case ir::BinOp::Equal: return {Opcode::Equal, false};
        case ir::BinOp::NotEqual: return {Opcode::NotEqual, false};
        case ir::BinOp::LessThan: return {Opcode::IsLess, false};
        case ir::BinOp::LessEqual: return {Opcode::IsLessEq, false};
        // `a > b` is emitted as IsLess with exchanged operands, `b < a`; likewise `a >= b` becomes
        // `b <= a`.
        case ir::BinOp::GreaterThan: return {Opcode::IsLess, true};
        case ir::BinOp::GreaterEqual: return {Opcode::IsLessEq, true};
        case ir::BinOp::And: return {Opcode::And, false};
        case ir::BinOp::Or: return {Opcode::Or, false};
        case ir::BinOp::Xor: return {Opcode::Xor, false};
        case ir::BinOp::BitAnd: return {Opcode::BitAnd, false};
        case ir::BinOp::BitOr: return {Opcode::BitOr, false};
        case ir::BinOp::BitXor: return {Opcode::BitXor, false};
        case ir::BinOp::BitShiftLeft: return {Opcode::BitShl, false};
        case ir::BinOp::BitShiftRight: return {Opcode::BitShr, false};
        case ir::BinOp::NullCoalesce: return {Opcode::NullCoalesce, false};
    }
    fatal("internal error: entered unreachable code");
}

// Argument and return positions are unsigned in the IR but become integer constants, so a count
// above the signed maximum stops the process rather than wrapping negative.
Constant count_constant(uint64_t n) {
    if (n > uint64_t(std::numeric_limits<int64_t>::max())) fatal("assertion failed: count fits a signed integer");
    return Constant::integer(int64_t(n));
}

// Emits the instructions of one function. The caller constructs it, calls run once, then takes the
// code and the constants out of it.
class Generator {
public:
    Generator(const ir::Function& f, const vm::MagicSet& magic, const RegisterAllocation& regs,
              const analysis::ShadowLiveness& shadows, const HeapIndexes& heap,
              const util::SecondaryMap<ir::FuncId, uint16_t>& subs)
        : f_(f), magic_(magic), regs_(regs), shadows_(shadows), heap_(heap), subs_(subs) {}

    Result<void, CodegenError> run() {
        // Reversing the post-order puts every block after the blocks that dominate it, starting
        // with the start block. A block's ordinal is its position in this list.
        const analysis::BlockOrder po = analysis::block_post_order(f_);
        const std::vector<BlockId> order(po->rbegin(), po->rend());
        // Every ordinal is filled before any exit is emitted, because an exit compares its
        // targets' ordinals with its own to leave out fall-through jumps.
        for (size_t i = 0; i < order.size(); ++i) ordinals_.insert(order[i], i);
        for (size_t i = 0; i < order.size(); ++i) {
            const BlockId b = order[i];
            const ir::Block& block = f_.blocks[b];
            // Block starts are stored as 32-bit offsets, so a longer instruction list cannot be
            // addressed.
            if (code_.size() > std::numeric_limits<uint32_t>::max()) fatal("instruction length overflow");
            starts_.insert(b, uint32_t(code_.size()));
            for (size_t pos = 0; pos < block.instructions.size(); ++pos) {
                const InstId id = block.instructions[pos];
                ANVIL_TRY(emit(b, pos, id, f_.inst(id), f_.span_of(id)));
            }
            emit_exit(i, block);
        }
        // Forward jumps name blocks that were not yet placed when the jump was emitted, so targets
        // are filled in only once every block has a start offset.
        for (const auto& [at, target] : fixups_) {
            const uint32_t* start = starts_.get(target);
            // A target with no recorded start was never laid out, which stops the process.
            if (!start) fatal("no entry found for key");
            vm::Instruction& in = code_[at].first;
            if (!vm::is_jump(in.op)) fatal("instruction not a jump");
            in.set_target(*start);
        }
        return {};
    }

    // Moves the list out, so it is meant to be called once, after run.
    Code take_code() { return std::move(code_); }
    std::vector<Constant> take_constants() { return constants_.take(); }

private:
    // The register the allocator gave to the value of instruction `id`.
    uint8_t reg(InstId id) const { return regs_.instruction_registers[id]; }

    void put(Opcode op, std::initializer_list<uint32_t> operands, util::Span span) {
        code_.emplace_back(vm::Instruction(op, operands), span);
    }

    uint16_t heap_slot(ir::VarId v) const { return heap_[v]; }

    // `scratch_` is reused across calls to avoid a new buffer for each call's register list.
    void push_regs(std::span<const InstId> ids, util::Span span) {
        scratch_.clear();
        for (InstId id : ids) scratch_.push_back(reg(id));
        push_values(code_, scratch_, span);
    }

    Result<uint32_t, CodegenError> magic_position(const vm::String* name) const {
        std::optional<uint32_t> pos = magic_.find(name);
        // Carries no span; generate later sets it to the function's start.
        if (!pos) return unexpected(CodegenError::of(CodegenError::Kind::MissingMagic));
        return *pos;
    }

    Result<void, CodegenError> emit(BlockId b, size_t pos, InstId id, const ir::Instruction& inst, util::Span span) {
        namespace op = ir::op;
        return std::visit(
            [&](const auto& o) -> Result<void, CodegenError> {
                using T = std::decay_t<decltype(o)>;
                // Both emit nothing; a variable's heap slot is reset only by CloseVar.
                if constexpr (std::is_same_v<T, op::NoOp> || std::is_same_v<T, op::OpenVar>) {
                } else if constexpr (std::is_same_v<T, op::Copy>) {
                    // A copy between the same register would do nothing, so it is left out when
                    // the allocator merged the two values.
                    if (reg(id) != reg(o.source)) put(Opcode::Copy, {reg(id), reg(o.source)}, span);
                } else if constexpr (std::is_same_v<T, op::Constant>) {
                    switch (o.value.kind()) {
                        // Undefined and booleans are loaded directly and take no slot in the
                        // constant table; only integers, floats and strings do.
                        case Constant::Kind::Undefined: put(Opcode::LoadUndefined, {reg(id)}, span); break;
                        case Constant::Kind::Boolean:
                            put(Opcode::LoadBool, {o.value.as_boolean() ? 1u : 0u, reg(id)}, span);
                            break;
                        default: {
                            uint16_t c = ANVIL_TRY(constants_.add(o.value));
                            put(Opcode::LoadConstant, {reg(id), c}, span);
                        }
                    }
                } else if constexpr (std::is_same_v<T, op::Closure>) {
                    // The last operand is the nested function's index in this function's
                    // sub-function list, built before the Generator runs.
                    put(Opcode::Closure, {o.bind_this ? 1u : 0u, reg(id), subs_[o.func]}, span);
                } else if constexpr (std::is_same_v<T, op::GetVar>) {
                    put(Opcode::GetHeap, {reg(id), heap_slot(o.var)}, span);
                } else if constexpr (std::is_same_v<T, op::SetVar>) {
                    put(Opcode::SetHeap, {heap_slot(o.var), reg(o.value)}, span);
                } else if constexpr (std::is_same_v<T, op::CloseVar>) {
                    put(Opcode::ResetHeap, {heap_slot(o.var)}, span);
                } else if constexpr (std::is_same_v<T, op::GetMagic>) {
                    uint32_t m = ANVIL_TRY(magic_position(o.name));
                    put(Opcode::GetMagic, {reg(id), m}, span);
                } else if constexpr (std::is_same_v<T, op::SetMagic>) {
                    uint32_t m = ANVIL_TRY(magic_position(o.name));
                    put(Opcode::SetMagic, {m, reg(o.value)}, span);
                } else if constexpr (std::is_same_v<T, op::Globals>) {
                    put(Opcode::Globals, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::This>) {
                    put(Opcode::This, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::Other>) {
                    put(Opcode::Other, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::CurrentClosure>) {
                    put(Opcode::CurrentClosure, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::OpenThisScope>) {
                    put(Opcode::OpenThisScope, {}, span);
                } else if constexpr (std::is_same_v<T, op::SetThis>) {
                    put(Opcode::SetThis, {reg(o.value)}, span);
                } else if constexpr (std::is_same_v<T, op::CloseThisScope>) {
                    put(Opcode::CloseThisScope, {}, span);
                } else if constexpr (std::is_same_v<T, op::NewObject>) {
                    put(Opcode::NewObject, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::NewArray>) {
                    put(Opcode::NewArray, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::FixedArgument>) {
                    // The argument position goes through the constant table as an integer
                    // constant, so it can fail with TooManyConstants.
                    uint16_t c = ANVIL_TRY(constants_.add(count_constant(o.index)));
                    put(Opcode::FixedArgument, {reg(id), c}, span);
                } else if constexpr (std::is_same_v<T, op::ArgumentCount>) {
                    put(Opcode::ArgumentCount, {reg(id)}, span);
                } else if constexpr (std::is_same_v<T, op::Argument>) {
                    put(Opcode::Argument, {reg(id), reg(o.index)}, span);
                } else if constexpr (std::is_same_v<T, op::GetField>) {
                    put(Opcode::GetField, {reg(id), reg(o.object), reg(o.key)}, span);
                } else if constexpr (std::is_same_v<T, op::SetField>) {
                    put(Opcode::SetField, {reg(o.object), reg(o.key), reg(o.value)}, span);
                } else if constexpr (std::is_same_v<T, op::GetFieldConst>) {
                    uint16_t c = ANVIL_TRY(constants_.add(o.key));
                    put(Opcode::GetFieldConst, {reg(id), reg(o.object), c}, span);
                } else if constexpr (std::is_same_v<T, op::SetFieldConst>) {
                    uint16_t c = ANVIL_TRY(constants_.add(o.key));
                    put(Opcode::SetFieldConst, {reg(o.object), c, reg(o.value)}, span);
                } else if constexpr (std::is_same_v<T, op::GetIndex>) {
                    // One index has its own register form. With more indexes, the call pushes a
                    // stack frame, pushes the index registers in order, and then runs the
                    // multi-index opcode.
                    if (o.indexes.size() == 1) {
                        put(Opcode::GetIndex, {reg(id), reg(o.array), reg(o.indexes[0])}, span);
                    } else {
                        put(Opcode::PushStackFrame, {}, span);
                        push_regs(o.indexes, span);
                        put(Opcode::GetIndexMulti, {reg(id), reg(o.array)}, span);
                    }
                } else if constexpr (std::is_same_v<T, op::SetIndex>) {
                    if (o.indexes.size() == 1) {
                        put(Opcode::SetIndex, {reg(o.array), reg(o.indexes[0]), reg(o.value)}, span);
                    } else {
                        put(Opcode::PushStackFrame, {}, span);
                        push_regs(o.indexes, span);
                        put(Opcode::SetIndexMulti, {reg(o.array), reg(o.value)}, span);
                    }
                } else if constexpr (std::is_same_v<T, op::GetIndexConst>) {
                    uint16_t c = ANVIL_TRY(constants_.add(o.index));
                    put(Opcode::GetIndexConst, {reg(id), reg(o.array), c}, span);
                } else if constexpr (std::is_same_v<T, op::SetIndexConst>) {
                    uint16_t c = ANVIL_TRY(constants_.add(o.index));
                    put(Opcode::SetIndexConst, {reg(o.array), c, reg(o.value)}, span);
                } else if constexpr (std::is_same_v<T, op::Phi>) {
                    // A phi reads the shadow register that the upsilons on its incoming paths
                    // wrote, and copies it into its own register unless both are the same
                    // register.
                    uint8_t s = regs_.shadow_registers[o.shadow];
                    if (s != reg(id)) put(Opcode::Copy, {reg(id), s}, span);
                } else if constexpr (std::is_same_v<T, op::Upsilon>) {
                    // An upsilon whose shadow value is not live at this point is never read by a
                    // phi, so no copy is emitted for it.
                    if (shadows_.upsilon_is_live(b, pos, o.shadow)) {
                        uint8_t s = regs_.shadow_registers[o.shadow];
                        if (s != reg(o.value)) put(Opcode::Copy, {s, reg(o.value)}, span);
                    }
                } else if constexpr (std::is_same_v<T, op::Unary>) {
                    put(unary_opcode(o.op), {reg(id), reg(o.source)}, span);
                } else if constexpr (std::is_same_v<T, op::Binary>) {
                    auto [opcode, swapped] = binary_opcode(o.op);
                    uint8_t l = reg(o.left), r = reg(o.right);
                    // Exchanging the registers realises the `b < a` form chosen by binary_opcode.
                    if (swapped) std::swap(l, r);
                    put(opcode, {reg(id), l, r}, span);
                } else if constexpr (std::is_same_v<T, op::OpenCall>) {
                    // Arguments are pushed in order onto a new stack frame. The first Call operand
                    // says whether a `this` register follows; without one the register operand is
                    // just 0.
                    put(Opcode::PushStackFrame, {}, span);
                    push_regs(o.args, span);
                    if (o.this_value) put(Opcode::Call, {1u, reg(*o.this_value), reg(o.func)}, span);
                    else put(Opcode::Call, {0u, 0u, reg(o.func)}, span);
                } else if constexpr (std::is_same_v<T, op::GetReturn>) {
                    // A return value is read from the frame by its position, which goes through
                    // the constant table. The frame stays open until CloseCall pops it.
                    uint16_t c = ANVIL_TRY(constants_.add(count_constant(o.index)));
                    put(Opcode::StackGetConst, {reg(id), c}, span);
                } else if constexpr (std::is_same_v<T, op::CloseCall>) {
                    put(Opcode::PopStackFrame, {}, span);
                } else {
                    // Compiled only for a variant alternative with no branch above, so adding an
                    // IR instruction kind without handling it here fails the build.
                    static_assert(sizeof(T) == 0, "every instruction kind is emitted");
                }
                return {};
            },
            inst.op);
    }

    void jump_to(Opcode op, std::initializer_list<uint32_t> operands, BlockId target, util::Span span) {
        // The fixup records the index the instruction is about to take, because put appends it
        // next.
        fixups_.emplace_back(code_.size(), target);
        put(op, operands, span);
    }

    // The conditional jump taken when `cond` holds, or when it does not hold if `negated`. A
    // negated ordering keeps its operands and uses the negated jump: with a NaN operand neither
    // `a < b` nor `a >= b` holds, so "not less than" is never "greater or equal".
    void conditional_jump(const ir::BranchCondition& cond, bool negated, BlockId target, util::Span span) {
        // Example: IsTrue gives JumpIf with first operand 1, or 0 when negated. IsDefined and
        // IsUndefined both use JumpIfUndefined with opposite values of that operand.
        const uint32_t taken = negated ? 0 : 1;
        const uint8_t l = reg(cond.left);
        switch (cond.kind) {
            case Cond::IsDefined: return jump_to(Opcode::JumpIfUndefined, {1 - taken, 0, l}, target, span);
            case Cond::IsUndefined: return jump_to(Opcode::JumpIfUndefined, {taken, 0, l}, target, span);
            case Cond::IsTrue: return jump_to(Opcode::JumpIf, {taken, 0, l}, target, span);
            case Cond::IsFalse: return jump_to(Opcode::JumpIf, {1 - taken, 0, l}, target, span);
            default: break;
        }
        const uint8_t r = reg(cond.right);
        // Negation picks the Not form of the opcode and keeps the operand order, as the comment
        // above requires.
        const Opcode less = negated ? Opcode::JumpIfNotLess : Opcode::JumpIfLess;
        const Opcode less_eq = negated ? Opcode::JumpIfNotLessEq : Opcode::JumpIfLessEq;
        switch (cond.kind) {
            case Cond::Equal: return jump_to(negated ? Opcode::JumpIfNotEqual : Opcode::JumpIfEqual, {0, l, r}, target, span);
            case Cond::NotEqual: return jump_to(negated ? Opcode::JumpIfEqual : Opcode::JumpIfNotEqual, {0, l, r}, target, span);
            case Cond::LessThan: return jump_to(less, {0, l, r}, target, span);
            case Cond::LessEqual: return jump_to(less_eq, {0, l, r}, target, span);
            // `a > b` jumps on `b < a`, so the registers are passed in exchanged order.
            case Cond::GreaterThan: return jump_to(less, {0, r, l}, target, span);
            case Cond::GreaterEqual: return jump_to(less_eq, {0, r, l}, target, span);
            default: fatal("internal error: entered unreachable code");
        }
    }

    // Stops the process when the block has no ordinal, that is, when it was not laid out.
    size_t ordinal(BlockId b) const {
        const size_t* o = ordinals_.get(b);
        if (!o) fatal("no entry found for key");
        return *o;
    }

    // `here` is this block's ordinal, so a target whose ordinal is `here + 1` is reached by
    // falling through and needs no jump.
    void emit_exit(size_t here, const ir::Block& block) {
        const util::Span span = block.exit_span;
        if (const auto* r = block.exit.get_if<ir::exit::Return>()) {
            // A return opens a stack frame holding the returned value (nothing when there is none)
            // before Return.
            put(Opcode::PushStackFrame, {}, span);
            if (r->value) put(Opcode::StackPush1, {reg(*r->value)}, span);
            put(Opcode::Return, {}, span);
        } else if (const auto* t = block.exit.get_if<ir::exit::Throw>()) {
            put(Opcode::Throw, {reg(t->value)}, span);
        } else if (const auto* j = block.exit.get_if<ir::exit::Jump>()) {
            if (ordinal(j->target) != here + 1) jump_to(Opcode::Jump, {0}, j->target, span);
        } else if (const auto* br = block.exit.get_if<ir::exit::Branch>()) {
            // Example: a block at ordinal 2 whose true target has ordinal 3 needs one jump to the
            // false target, taken when the condition fails. If neither target has ordinal 3, it
            // needs a conditional jump to the true target followed by a plain jump to the false
            // one.
            if (ordinal(br->if_true) == here + 1) {
                conditional_jump(br->condition, true, br->if_false, span);
            } else {
                conditional_jump(br->condition, false, br->if_true, span);
                if (ordinal(br->if_false) != here + 1) jump_to(Opcode::Jump, {0}, br->if_false, span);
            }
        }
    }

    // The inputs are held by reference and must outlive the Generator.
    const ir::Function& f_;
    const vm::MagicSet& magic_;
    const RegisterAllocation& regs_;
    const analysis::ShadowLiveness& shadows_;
    const HeapIndexes& heap_;
    const util::SecondaryMap<ir::FuncId, uint16_t>& subs_;

    Code code_;
    ConstantTable constants_;
    // Block to its position in the layout order, used to find fall-through targets.
    util::SecondaryMap<BlockId, size_t> ordinals_;
    // Block to the offset of its first instruction in `code_`, filled as blocks are emitted and
    // read when jumps are patched.
    util::SecondaryMap<BlockId, uint32_t> starts_;
    // Pairs of a jump's index in `code_` and the block it targets, patched at the end of run.
    std::vector<std::pair<size_t, BlockId>> fixups_;
    std::vector<uint8_t> scratch_;
};

// The earliest source position of the function's own instructions: where a limit reached with no
// better place is reported.
util::Span function_start(const ir::Function& f) {
    // Stays null when no instruction has a source position.
    util::Span first;
    for (const auto& [id, entry] : f.instructions)
        if (!entry.span.is_null() && (first.is_null() || entry.span.start < first.start)) first = entry.span;
    return first;
}

Result<GeneratedFunction, CodegenError> generate_function(const ir::Function& f, const vm::MagicSet& magic,
                                                          const HeapIndexes& enclosing) {
    // One block order and dominator tree for every step below (the function does not change).
    const analysis::SharedBlockTables tables(f);
    // The function reached here has already been verified, so a failed analysis means a compiler
    // fault and stops the process rather than returning an error.
    auto insts = analysis::instruction_liveness(f);
    if (!insts) fatal("assertion failed: instruction liveness of a verified function: " + insts.error().to_string());
    auto shadows = analysis::shadow_liveness(f);
    if (!shadows) fatal("assertion failed: shadow liveness of a verified function: " + shadows.error().to_string());
    auto vars = analysis::variable_liveness(f);
    if (!vars) fatal("assertion failed: variable liveness of a verified function: " + vars.error().to_string());

    // A register allocation failure returns its own error, which may already carry the span of the
    // value that found no register.
    RegisterAllocation regs = ANVIL_TRY(register_alloc(f, *insts, *shadows));
    auto heap = heap_alloc(f, *vars, enclosing);
    // The heap allocator's failure reason is dropped; it is always reported as too many heap
    // variables.
    if (!heap) return unexpected(CodegenError::of(CodegenError::Kind::TooManyHeapVariables));

    GeneratedFunction out;
    util::SecondaryMap<ir::FuncId, uint16_t> subs;
    // Nested functions get sub-function indexes in the map's iteration order. Each one is
    // generated with this function's heap slots as its enclosing slots, so its upvalues can refer
    // to them.
    for (const auto& [id, nested] : f.functions) {
        // The check runs before the push, which allows 65536 sub-functions with indexes 0 to
        // 0xffff.
        if (out.functions.size() > 0xffff) return unexpected(CodegenError::of(CodegenError::Kind::TooManySubFunctions));
        subs.insert(id, uint16_t(out.functions.size()));
        // The recursive call goes through generate, so a nested function's error already carries
        // that function's start and keeps it.
        out.functions.push_back(ANVIL_TRY(generate(nested, magic, heap->heap_indexes)));
    }

    Generator g(f, magic, regs, *shadows, heap->heap_indexes, subs);
    ANVIL_TRY(g.run());
    auto bytecode = vm::ByteCode::encode(g.take_code());
    // The encoder's failure is kept whole inside the ByteCode kind, with no span yet.
    if (!bytecode) return unexpected(CodegenError{CodegenError::Kind::ByteCode, bytecode.error(), {}});

    out.reference = f.reference;
    out.bytecode = std::move(*bytecode);
    out.constants = g.take_constants();
    out.heap_vars = std::move(heap->heap_vars);
    return out;
}

}  // namespace

// Fills a null span with the function's earliest source position. Errors that already point
// somewhere keep their own position.
Result<GeneratedFunction, CodegenError> generate(const ir::Function& f, const vm::MagicSet& magic,
                                                 const HeapIndexes& enclosing) {
    auto r = generate_function(f, magic, enclosing);
    if (!r && r.error().span.is_null()) {
        CodegenError e = r.error();
        e.span = function_start(f);
        return unexpected(e);
    }
    return r;
}

// ---- Prototypes -------------------------------------------------------------------------------

vm::PrototypeSource to_prototype_source(GeneratedFunction f) {
    vm::PrototypeSource s;
    s.reference = f.reference;
    s.bytecode = std::move(f.bytecode);
    s.constants.reserve(f.constants.size());
    for (const Constant& c : f.constants) s.constants.push_back(c.to_value());
    s.functions.reserve(f.functions.size());
    for (GeneratedFunction& sub : f.functions) s.functions.push_back(to_prototype_source(std::move(sub)));
    s.heap_vars.reserve(f.heap_vars.size());
    for (const HeapVar& v : f.heap_vars) {
        switch (v.kind) {
            // Owned and upvalue slots keep their index and start undefined.
            case HeapVar::Kind::Owned: s.heap_vars.push_back({vm::HeapVarKind::Owned, v.index, vm::Value()}); break;
            case HeapVar::Kind::Static:
                // A static slot carries its initial value and uses index 0.
                s.heap_vars.push_back({vm::HeapVarKind::Static, 0, v.initial.to_value()});
                break;
            case HeapVar::Kind::UpValue: s.heap_vars.push_back({vm::HeapVarKind::UpValue, v.index, vm::Value()}); break;
        }
    }
    return s;
}

vm::Prototype* build_prototype(vm::Context& cx, GeneratedFunction f, vm::ChunkSourceMap* chunk, vm::MagicSet* magic) {
    // The generated tree is consumed and converted whole before the VM builds it.
    return vm::build_prototype(cx, to_prototype_source(std::move(f)), chunk, magic);
}

}  // namespace anvil::compiler::code_gen
