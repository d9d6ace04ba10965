#pragma once
// The compiler's intermediate form (IR): one script function as a control-flow graph of basic
// blocks. Each block holds an ordered list of instruction ids and ends in one exit; an instruction
// produces at most one value and names its operands by id, so every value has one definition.
// Mutable storage is explicit: function variables (open/get/set/close_var), magics (named globals),
// shadow variables (upsilon writes, phi reads), this-scopes and call scopes.
//
// Passes rewrite a function in place: a removed instruction becomes `no_op`, a forwarded value
// `copy`, keeping its id, position and span; instructions a pass creates carry the null span.
// Every id is meaningful only within the function whose map issued it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "anvil/compiler/front_end/constant.hpp"
#include "anvil/util/id_map.hpp"
#include "anvil/util/span.hpp"
#include "anvil/vm/prototype.hpp"

namespace anvil::vm {
class String;
}

namespace anvil::compiler::ir {

using util::Span;

ANVIL_DEFINE_ID(InstId);
ANVIL_DEFINE_ID(BlockId);
ANVIL_DEFINE_ID(VarId);
ANVIL_DEFINE_ID(ShadowVar);
ANVIL_DEFINE_ID(ThisScope);
ANVIL_DEFINE_ID(CallScope);
ANVIL_DEFINE_ID(FuncId);

// Dense indexes for the graph walks (graph/dfs.hpp).
inline size_t dense_index(BlockId b) { return b.index; }

// Display forms: a prefix and the slot index ("I3", "B0", "V1", "S2", "Ts0", "Cs4", "F1").
std::ostream& operator<<(std::ostream& os, InstId id);
std::ostream& operator<<(std::ostream& os, BlockId id);
std::ostream& operator<<(std::ostream& os, VarId id);
std::ostream& operator<<(std::ostream& os, ShadowVar id);
std::ostream& operator<<(std::ostream& os, ThisScope id);
std::ostream& operator<<(std::ostream& os, CallScope id);
std::ostream& operator<<(std::ostream& os, FuncId id);

// Debug forms of block and variable ids: "BlockId(Id { index: 0, generation: 1 })".
std::string debug(BlockId id);
std::string debug(VarId id);

// The place of an instruction: a block and a position in its list.
struct InstLocation {
    BlockId block_id;
    uint64_t index = 0;
    friend bool operator==(const InstLocation&, const InstLocation&) = default;
};
// "B2:5".
std::ostream& operator<<(std::ostream& os, const InstLocation& loc);
// "InstLocation { block_id: BlockId(Id { index: 2, generation: 1 }), index: 5 }".
std::string debug(const InstLocation& loc);

// Display text of anything with an `operator<<`.
template <class T>
std::string to_string(const T& value);

enum class UnOp : uint8_t { IsDefined, IsUndefined, Test, Not, Neg, BitNeg, Increment, Decrement };

enum class BinOp : uint8_t {
    Add,
    Sub,
    Mult,
    Div,
    Rem,
    IDiv,
    Equal,
    NotEqual,
    LessThan,
    LessEqual,
    GreaterThan,
    GreaterEqual,
    And,
    Or,
    Xor,
    BitAnd,
    BitOr,
    BitXor,
    BitShiftLeft,
    BitShiftRight,
    NullCoalesce,
};

std::string_view name(UnOp op);
std::string_view name(BinOp op);

// The 37 instruction kinds, one struct each, in declaration order.
namespace op {
struct NoOp {};
struct Copy {
    InstId source;
};
struct Constant {
    compiler::Constant value;
};
struct Closure {
    FuncId func;
    bool bind_this = false;
};
struct OpenVar {
    VarId var;
};
struct GetVar {
    VarId var;
};
struct SetVar {
    VarId var;
    InstId value;
};
struct CloseVar {
    VarId var;
};
struct GetMagic {
    vm::String* name = nullptr;
};
struct SetMagic {
    vm::String* name = nullptr;
    InstId value;
};
struct Globals {};
struct This {};
struct Other {};
struct CurrentClosure {};
struct OpenThisScope {
    ThisScope scope;
};
struct SetThis {
    ThisScope scope;
    InstId value;
};
struct CloseThisScope {
    ThisScope scope;
};
struct NewObject {};
struct NewArray {};
struct FixedArgument {
    uint64_t index = 0;
};
struct ArgumentCount {};
struct Argument {
    InstId index;
};
struct GetField {
    InstId object;
    InstId key;
};
struct SetField {
    InstId object;
    InstId key;
    InstId value;
};
struct GetFieldConst {
    InstId object;
    compiler::Constant key;
};
struct SetFieldConst {
    InstId object;
    compiler::Constant key;
    InstId value;
};
struct GetIndex {
    InstId array;
    std::vector<InstId> indexes;
};
struct SetIndex {
    InstId array;
    InstId value;
    std::vector<InstId> indexes;
};
struct GetIndexConst {
    InstId array;
    compiler::Constant index;
};
struct SetIndexConst {
    InstId array;
    InstId value;
    compiler::Constant index;
};
struct Phi {
    ShadowVar shadow;
};
struct Upsilon {
    ShadowVar shadow;
    InstId value;
};
struct Unary {
    UnOp op;
    InstId source;
};
struct Binary {
    BinOp op;
    InstId left;
    InstId right;
};
struct OpenCall {
    CallScope scope;
    InstId func;
    std::optional<InstId> this_value;
    std::vector<InstId> args;
};
struct GetReturn {
    CallScope scope;
    uint64_t index = 0;
};
struct CloseCall {
    CallScope scope;
};
}  // namespace op

// The kind of an instruction; the numbers are the variant indexes of `Instruction::op`.
enum class InstKind : uint8_t {
    NoOp,
    Copy,
    Constant,
    Closure,
    OpenVar,
    GetVar,
    SetVar,
    CloseVar,
    GetMagic,
    SetMagic,
    Globals,
    This,
    Other,
    CurrentClosure,
    OpenThisScope,
    SetThis,
    CloseThisScope,
    NewObject,
    NewArray,
    FixedArgument,
    ArgumentCount,
    Argument,
    GetField,
    SetField,
    GetFieldConst,
    SetFieldConst,
    GetIndex,
    SetIndex,
    GetIndexConst,
    SetIndexConst,
    Phi,
    Upsilon,
    Unary,
    Binary,
    OpenCall,
    GetReturn,
    CloseCall,
};

// Whether instructions of a kind produce a value other instructions may use.
bool kind_has_value(InstKind kind);

class Instruction {
public:
    using Op = std::variant<op::NoOp, op::Copy, op::Constant, op::Closure, op::OpenVar, op::GetVar, op::SetVar,
                            op::CloseVar, op::GetMagic, op::SetMagic, op::Globals, op::This, op::Other,
                            op::CurrentClosure, op::OpenThisScope, op::SetThis, op::CloseThisScope, op::NewObject,
                            op::NewArray, op::FixedArgument, op::ArgumentCount, op::Argument, op::GetField,
                            op::SetField, op::GetFieldConst, op::SetFieldConst, op::GetIndex, op::SetIndex,
                            op::GetIndexConst, op::SetIndexConst, op::Phi, op::Upsilon, op::Unary, op::Binary,
                            op::OpenCall, op::GetReturn, op::CloseCall>;

    Instruction() = default;
    // Copying, moving and destroying the op variant visit every kind: they are compiled once, in
    // ir.cpp, rather than in every file that handles instructions.
    Instruction(const Instruction& o);
    Instruction(Instruction&& o) noexcept;
    Instruction& operator=(const Instruction& o);
    Instruction& operator=(Instruction&& o) noexcept;
    ~Instruction();
    template <class T, class = std::enable_if_t<std::is_constructible_v<Op, T&&> &&
                                                !std::is_same_v<std::decay_t<T>, Instruction>>>
    Instruction(T&& o) : op(std::forward<T>(o)) {}

    InstKind kind() const { return InstKind(op.index()); }
    bool has_value() const { return kind_has_value(kind()); }

    template <class T>
    T* get_if() {
        return std::get_if<T>(&op);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&op);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(op);
    }

    // Calls `f(InstId)` for every source in operand order (see `sources`).
    template <class F>
    void for_each_source(F&& f) const {
        const_cast<Instruction*>(this)->for_each_source_mut([&](InstId& id) { f(InstId(id)); });
    }
    // Calls `f(InstId&)` for every source, so a pass can replace operands in place.
    template <class F>
    void for_each_source_mut(F&& f);
    // The sources: the operand of copy, argument and unary operations; the value of set_var,
    // set_magic, set_this and upsilon; object then key (then value) of the field forms; left then
    // right of binary operations; array, value, then indexes of the index forms; function, `this`
    // and the arguments of open_call.
    std::vector<InstId> sources() const {
        std::vector<InstId> out;
        for_each_source([&](InstId id) { out.push_back(id); });
        return out;
    }

    Op op;
};

// A branch condition: the first four take one operand (`left`), the comparisons two.
struct BranchCondition {
    enum class Kind : uint8_t {
        IsDefined,
        IsUndefined,
        IsTrue,
        IsFalse,
        Equal,
        NotEqual,
        LessThan,
        LessEqual,
        GreaterThan,
        GreaterEqual,
    };
    Kind kind = Kind::IsTrue;
    InstId left;
    InstId right;

    static BranchCondition unary(Kind k, InstId operand) { return {k, operand, InstId()}; }
    static BranchCondition binary(Kind k, InstId l, InstId r) { return {k, l, r}; }
    size_t operand_count() const { return kind < Kind::Equal ? 1 : 2; }

    template <class F>
    void for_each_operand(F&& f) const {
        f(InstId(left));
        if (operand_count() == 2) f(InstId(right));
    }
    template <class F>
    void for_each_operand_mut(F&& f) {
        f(left);
        if (operand_count() == 2) f(right);
    }
};

std::string_view name(BranchCondition::Kind kind);

// The successors of an exit: at most two, in exit order (a branch's `if_false` before `if_true`).
class Successors {
public:
    Successors() = default;
    explicit Successors(BlockId a) : items_{a, BlockId()}, count_(1) {}
    Successors(BlockId a, BlockId b) : items_{a, b}, count_(2) {}
    size_t size() const { return count_; }
    BlockId operator[](size_t i) const { return items_[i]; }
    const BlockId* begin() const { return items_.data(); }
    const BlockId* end() const { return items_.data() + count_; }

private:
    std::array<BlockId, 2> items_{};
    uint8_t count_ = 0;
};

namespace exit {
struct Return {
    std::optional<InstId> value;
};
struct Throw {
    InstId value;
};
struct Jump {
    BlockId target;
};
struct Branch {
    BranchCondition condition;
    BlockId if_true;
    BlockId if_false;
};
}  // namespace exit

class Exit {
public:
    using Variant = std::variant<exit::Return, exit::Throw, exit::Jump, exit::Branch>;

    Exit() = default;
    template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                                !std::is_same_v<std::decay_t<T>, Exit>>>
    Exit(T&& e) : v(std::forward<T>(e)) {}

    template <class T>
    T* get_if() {
        return std::get_if<T>(&v);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&v);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v);
    }
    // `Return` or `Throw`: the function ends here.
    bool ends_function() const { return is<exit::Return>() || is<exit::Throw>(); }

    // Jump: the target; Branch: `if_false`, then `if_true` (both, also when equal).
    Successors successors() const {
        if (auto* j = get_if<exit::Jump>()) return Successors(j->target);
        if (auto* b = get_if<exit::Branch>()) return Successors(b->if_false, b->if_true);
        return {};
    }
    template <class F>
    void for_each_source(F&& f) const {
        const_cast<Exit*>(this)->for_each_source_mut([&](InstId& id) { f(InstId(id)); });
    }
    template <class F>
    void for_each_source_mut(F&& f) {
        if (auto* r = get_if<exit::Return>()) {
            if (r->value) f(*r->value);
        } else if (auto* t = get_if<exit::Throw>()) {
            f(t->value);
        } else if (auto* b = get_if<exit::Branch>()) {
            b->condition.for_each_operand_mut(f);
        }
    }

    Variant v;
};

struct Block {
    std::vector<InstId> instructions;
    Span exit_span;  // the null span until an exit is set
    Exit exit;       // a new block returns nothing
};

// The kind of a function variable.
struct Variable {
    enum class Kind : uint8_t {
        Owned,   // opened once by open_var, ended by close_var
        Static,  // keeps its value between calls; starts as `initial`
        Upper,   // the variable `parent` of the immediately enclosing function
    };
    Kind kind = Kind::Owned;
    compiler::Constant initial;  // Static only
    VarId parent;                // Upper only

    static Variable owned() { return {}; }
    static Variable static_var(compiler::Constant c) { return {Kind::Static, c, VarId()}; }
    static Variable upper(VarId p) { return {Kind::Upper, compiler::Constant(), p}; }
};

struct Unit {};

using FunctionRef = vm::FunctionRef;

struct InstEntry {
    Instruction instruction;
    Span span;
};

struct Function {
    Function() = default;
    explicit Function(FunctionRef ref) : reference(ref) {}
    Function(Function&&) noexcept = default;
    Function& operator=(Function&&) noexcept = default;
    Function(const Function&) = default;
    Function& operator=(const Function&) = default;
    // Nested functions are dropped one after another, so a deep nesting never recurses.
    ~Function();

    FunctionRef reference;
    util::IdMap<InstEntry, InstId> instructions;
    util::IdMap<Block, BlockId> blocks;
    util::IdMap<Variable, VarId> variables;
    util::IdMap<Unit, ShadowVar> shadow_vars;
    util::IdMap<Unit, ThisScope> this_scopes;
    util::IdMap<Unit, CallScope> call_scopes;
    util::IdMap<Function, FuncId> functions;
    BlockId start_block;
    uint64_t num_parameters = 0;

    Instruction& inst(InstId id) { return instructions[id].instruction; }
    const Instruction& inst(InstId id) const { return instructions[id].instruction; }
    Span span_of(InstId id) const { return instructions[id].span; }
    InstId add_instruction(Instruction i, Span span) { return instructions.insert(InstEntry{std::move(i), span}); }

    // A successor function for the graph walks over this function's blocks.
    auto successor_fn() const {
        return [this](BlockId b) { return blocks[b].exit.successors(); };
    }
};

// The IR text form (also the Display form of a function).
std::string display(const Function& f);
std::ostream& operator<<(std::ostream& os, const Function& f);
// The text of one instruction, without the "I{}: " prefix or the line break.
std::string instruction_text(const Instruction& inst);
// Debug form of a constant: "Undefined", "Boolean(true)", "Integer(3)", "Float(1.0)", "String(\"a\")".
void write_constant(std::string& out, const compiler::Constant& c);

// --- implementation details below ---

// A switch on the kind rather than `std::visit`: a visit is instantiated over all the kinds for
// every caller's `f`, and this is called from many.
template <class F>
void Instruction::for_each_source_mut(F&& f) {
    switch (kind()) {
        case InstKind::Copy: f(std::get_if<op::Copy>(&op)->source); break;
        case InstKind::Unary: f(std::get_if<op::Unary>(&op)->source); break;
        case InstKind::Argument: f(std::get_if<op::Argument>(&op)->index); break;
        case InstKind::SetVar: f(std::get_if<op::SetVar>(&op)->value); break;
        case InstKind::SetMagic: f(std::get_if<op::SetMagic>(&op)->value); break;
        case InstKind::SetThis: f(std::get_if<op::SetThis>(&op)->value); break;
        case InstKind::Upsilon: f(std::get_if<op::Upsilon>(&op)->value); break;
        case InstKind::GetField: {
            auto& o = *std::get_if<op::GetField>(&op);
            f(o.object);
            f(o.key);
            break;
        }
        case InstKind::SetField: {
            auto& o = *std::get_if<op::SetField>(&op);
            f(o.object);
            f(o.key);
            f(o.value);
            break;
        }
        case InstKind::GetFieldConst: f(std::get_if<op::GetFieldConst>(&op)->object); break;
        case InstKind::SetFieldConst: {
            auto& o = *std::get_if<op::SetFieldConst>(&op);
            f(o.object);
            f(o.value);
            break;
        }
        case InstKind::GetIndexConst: f(std::get_if<op::GetIndexConst>(&op)->array); break;
        case InstKind::SetIndexConst: {
            auto& o = *std::get_if<op::SetIndexConst>(&op);
            f(o.array);
            f(o.value);
            break;
        }
        case InstKind::GetIndex: {
            auto& o = *std::get_if<op::GetIndex>(&op);
            f(o.array);
            for (auto& i : o.indexes) f(i);
            break;
        }
        case InstKind::SetIndex: {
            auto& o = *std::get_if<op::SetIndex>(&op);
            f(o.array);
            f(o.value);
            for (auto& i : o.indexes) f(i);
            break;
        }
        case InstKind::Binary: {
            auto& o = *std::get_if<op::Binary>(&op);
            f(o.left);
            f(o.right);
            break;
        }
        case InstKind::OpenCall: {
            auto& o = *std::get_if<op::OpenCall>(&op);
            f(o.func);
            if (o.this_value) f(*o.this_value);
            for (auto& a : o.args) f(a);
            break;
        }
        default: break;
    }
}

template <class T>
std::string to_string(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace anvil::compiler::ir
