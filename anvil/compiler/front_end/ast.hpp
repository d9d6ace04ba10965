#pragma once
// The syntax tree: what the parser makes of one chunk and what enum resolution, export collection,
// constant evaluation and the lowering read.
//
// A plain owned value tree: every node owns its children (`Box`, `OptionalBox`, `std::vector`),
// there are no parent links and no sharing except of interned names. Copying a node copies its
// whole subtree. Statement and expression nodes are `std::variant`s whose alternatives are listed
// in kind order, so `kind()` is the variant index. Function literals are boxed (`Box<Function>`)
// so that the common nodes stay small.
//
// Every tree the parser hands out is at most `kMaxTreeHeight` nodes tall (the parser rejects
// deeper input), so any pass may walk it recursively without exhausting the native stack, with
// one exception: long chains that do not nest. A left-associative operator chain (`a + b + c`,
// each binary node the left operand of the next) and an else-if chain (each `if` the else branch
// of the one before) count as one level however long they are, so every pass walks the chain
// itself in a loop (`binary_chain`, `else_if_chain`) and recurses only into the operands and
// branches. Destroying a tree does the same.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "anvil/compiler/front_end/constant.hpp"
#include "anvil/util/span.hpp"

namespace anvil::vm {
class String;
}

namespace anvil::compiler::ast {

using util::Span;

// An interned name (the payload of an identifier token); names compare by pointer.
using Name = vm::String*;

// The tallest tree (in nodes from a statement or expression down to a leaf) the parser builds.
inline constexpr uint32_t kMaxTreeHeight = 256;

// One owned child that is always present. Copying deep-copies the child.
template <class T>
class Box {
public:
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T* get() { return p_.get(); }
    const T* get() const { return p_.get(); }
    // Takes the child out, leaving the box empty; only for taking a tree apart.
    std::unique_ptr<T> release() { return std::move(p_); }

private:
    std::unique_ptr<T> p_;
};

// One owned child that may be absent. Copying deep-copies the child.
template <class T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(T value) : p_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(const OptionalBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    ~OptionalBox() = default;

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T* get() { return p_.get(); }
    const T* get() const { return p_.get(); }
    void reset() { p_.reset(); }
    std::unique_ptr<T> release() { return std::move(p_); }

private:
    std::unique_ptr<T> p_;
};

struct Expression;
struct Statement;

// Operator codes. The numbering is fixed: constant evaluation and the lowering dispatch on it.
enum class UnaryOp : uint8_t { Not = 0, Negate = 1, BitNegate = 2 };
enum class IncrementOp : uint8_t { Increment = 0, Decrement = 1 };
enum class BinaryOp : uint8_t {
    Add = 0,
    Sub,
    Mult,
    Div,
    Rem,  // `%`
    Mod,  // `mod`, the same meaning as `%`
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
    NullCoalesce,  // 21
};
// The assignment token's kind minus the kind of `=`.
enum class AssignmentOp : uint8_t {
    Assign = 0,
    Add,
    Sub,
    Mult,
    Div,
    Rem,
    BitAnd,
    BitOr,
    BitXor,
    NullCoalesce,  // 9
};
// The token right after `[` in `a[| i]`, `a[? k]`, `a[# x, y]`, `a[@ i]`, `a[$ k]`.
enum class Accessor : uint8_t { List = 0, Map, Grid, Array, Struct };

std::string_view unary_op_name(UnaryOp op);
std::string_view increment_op_name(IncrementOp op);
std::string_view binary_op_name(BinaryOp op);
std::string_view assignment_op_name(AssignmentOp op);
std::string_view accessor_name(Accessor a);

// A chunk's root, a block statement's contents, a function body, a `case` or `default` body.
struct Block {
    std::vector<Statement> statements;
    Span span;  // union of the statements' spans; null when there are none
};

// One `name [= value]` entry of `var`, `static` or an enum's variant list.
struct Declaration {
    Name name;
    Span span;  // of the name
    OptionalBox<Expression> value;
};

struct Parameter {
    Name name;
    Span name_span;
    OptionalBox<Expression> default_value;
    Span span;  // name .. default value
};

// `base(arguments)`, `new base(arguments)`; also a constructor's parent clause.
struct Call {
    Box<Expression> base;
    std::vector<Expression> arguments;
    bool has_new = false;
    Span span;
};

// A function literal; a declaration adds the name (`stmt::Function`).
struct Function {
    std::vector<Parameter> parameters;
    std::optional<Call> inherit;  // the parent constructor call after `:`
    bool is_constructor = false;
    Block body;
    Span span;  // `function` .. `}`
};

struct Field {
    Box<Expression> base;
    Name field;
    Span field_span;
    Span span;
};

struct Index {
    Box<Expression> base;
    std::optional<Accessor> accessor;  // none for a plain `[`
    std::vector<Expression> indexes;   // one or more
    Span span;
};

namespace expr {

struct Global {
    Span span;
};
struct This {  // `self`
    Span span;
};
struct Other {
    Span span;
};
struct Constant {  // `undefined`, `true`, `false`, number and string literals
    compiler::Constant value;
    Span span;
};
struct Identifier {
    Name name;
    Span span;
};
struct Group {  // `( inner )`
    Box<Expression> inner;
    Span span;
};

}  // namespace expr

// `{a}`: the field `a` set from the variable `a`.
struct ObjectShorthand {
    Name name;
    Span span;
};
struct ObjectValue {  // `a: value`
    Name name;
    Span name_span;
    Box<Expression> value;
};
using ObjectField = std::variant<ObjectShorthand, ObjectValue>;

// An assignable place: an identifier, a field or an index.
struct MutableExpression {
    using Node = std::variant<expr::Identifier, Field, Index>;
    Node node;

    Span span() const;
};

// `++x`, `x--` and so on, in expressions and as statements.
struct Increment {
    IncrementOp op;
    Box<MutableExpression> target;
    Span span;
};
struct Prefix : Increment {};
struct Postfix : Increment {};

namespace expr {

struct Object {
    std::vector<ObjectField> entries;
    Span span;
};
struct Array {
    std::vector<Expression> items;
    Span span;
};
struct Unary {
    UnaryOp op;
    Box<Expression> target;
    Span span;
};
struct Binary {
    BinaryOp op;
    Box<Expression> left;
    Box<Expression> right;
    Span span;
};
struct Ternary {
    Box<Expression> condition;
    Box<Expression> if_true;
    Box<Expression> if_false;
    Span span;
};
struct Argument {  // `argument[index]`
    Box<Expression> index;
    Span span;
};
struct ArgumentCount {
    Span span;
};

}  // namespace expr

enum class ExpressionKind : uint8_t {
    Global,
    This,
    Other,
    Constant,
    Identifier,
    Group,
    Object,
    Array,
    Unary,
    Prefix,
    Postfix,
    Binary,
    Ternary,
    Function,
    Call,
    Field,
    Index,
    Argument,
    ArgumentCount,
};

struct Expression {
    using Node = std::variant<expr::Global, expr::This, expr::Other, expr::Constant, expr::Identifier,
                              expr::Group, expr::Object, expr::Array, expr::Unary, Prefix, Postfix,
                              expr::Binary, expr::Ternary, Box<Function>, Call, Field, Index,
                              expr::Argument, expr::ArgumentCount>;

    template <class T, class = std::enable_if_t<std::is_constructible_v<Node, T&&> &&
                                                !std::is_same_v<std::decay_t<T>, Expression>>>
    Expression(T&& n) : node(std::forward<T>(n)) {
        height_ = compute_height();
    }
    // Copying and destroying walk an operator chain in a loop.
    Expression(const Expression& o);
    Expression(Expression&&) noexcept;
    Expression& operator=(const Expression& o);
    Expression& operator=(Expression&&) noexcept;
    ~Expression();

    ExpressionKind kind() const { return ExpressionKind(node.index()); }
    // The node's own span, whatever its kind.
    Span span() const;
    // Nodes from this one down to its deepest leaf, as built (rewrites may only lower it).
    uint32_t height() const { return height_; }

    template <class T>
    T* as() { return std::get_if<T>(&node); }
    template <class T>
    const T* as() const { return std::get_if<T>(&node); }

    Node node;

private:
    static Node copy_node(const Expression& o);
    uint32_t compute_height() const;
    uint32_t height_ = 1;
};

namespace stmt {

struct Empty {  // a lone `;`, an omitted `for` initializer or step
    Span span;
};
struct Block {  // `{ ... }`
    ast::Block block;
    Span span;  // `{` .. `}`, while `block.span` covers only the statements
};
struct Enum {
    Name name;
    Span name_span;
    std::vector<Declaration> variants;
    Span span;  // `enum` .. `}`
};
struct Function {  // `function name(...) ... { ... }`
    Name name;
    Span name_span;
    Box<ast::Function> function;  // its span is the statement's: `function` .. `}`
};
struct Var {
    std::vector<Declaration> declarations;
    Span span;  // `var` .. end of the last declaration
};
struct Static {
    std::vector<Declaration> declarations;
    Span span;
};
struct GlobalVar {
    Name name;
    Span span;  // of the name
};
struct Assignment {
    MutableExpression target;
    AssignmentOp op;
    Box<Expression> value;
    Span span;
};
struct Return {  // `return [value]`, `exit`
    OptionalBox<Expression> value;
    Span span;
};
struct If {
    Box<Expression> condition;
    Box<Statement> then_branch;
    OptionalBox<Statement> else_branch;
    Span span;
};
struct For {
    Box<Statement> initializer;  // `Empty` when omitted
    Box<Expression> condition;   // the constant `true` when omitted
    Box<Statement> step;         // `Empty` when omitted
    Box<Statement> body;
    Span span;
};
struct While {
    Box<Expression> condition;
    Box<Statement> body;
    Span span;
};
struct Repeat {
    Box<Expression> count;
    Box<Statement> body;
    Span span;
};
struct SwitchCase {
    Box<Expression> value;
    ast::Block body;
    Span span;  // `case` .. end of the body
};
struct Switch {
    Box<Expression> target;
    std::vector<SwitchCase> cases;
    std::optional<ast::Block> default_case;
    Span span;  // `switch` .. `}`
};
struct With {
    Box<Expression> target;
    Box<Statement> body;
    Span span;
};
struct Try {
    Box<Statement> body;
    Name catch_name;
    Span catch_name_span;
    Box<Statement> catch_body;
    Span span;
};
struct Throw {
    Box<Expression> value;
    Span span;
};
struct Break {
    Span span;
};
struct Continue {
    Span span;
};

}  // namespace stmt

using SwitchCase = stmt::SwitchCase;

enum class StatementKind : uint8_t {
    Empty,
    Block,
    Enum,
    Function,
    Var,
    Static,
    GlobalVar,
    Assignment,
    Return,
    If,
    For,
    While,
    Repeat,
    Switch,
    With,
    Try,
    Throw,
    Call,
    Prefix,
    Postfix,
    Break,
    Continue,
};

struct Statement {
    using Node = std::variant<stmt::Empty, stmt::Block, stmt::Enum, stmt::Function, stmt::Var, stmt::Static,
                              stmt::GlobalVar, stmt::Assignment, stmt::Return, stmt::If, stmt::For,
                              stmt::While, stmt::Repeat, stmt::Switch, stmt::With, stmt::Try, stmt::Throw,
                              Call, Prefix, Postfix, stmt::Break, stmt::Continue>;

    template <class T, class = std::enable_if_t<std::is_constructible_v<Node, T&&> &&
                                                !std::is_same_v<std::decay_t<T>, Statement>>>
    Statement(T&& n) : node(std::forward<T>(n)) {
        height_ = compute_height();
    }
    // Copying and destroying walk an else-if chain in a loop.
    Statement(const Statement& o);
    Statement(Statement&&) noexcept;
    Statement& operator=(const Statement& o);
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    StatementKind kind() const { return StatementKind(node.index()); }
    // The node's own span (for a block statement the braces' span, not `block.span`).
    Span span() const;
    uint32_t height() const { return height_; }

    template <class T>
    T* as() { return std::get_if<T>(&node); }
    template <class T>
    const T* as() const { return std::get_if<T>(&node); }

    Node node;

private:
    static Node copy_node(const Statement& o);
    uint32_t compute_height() const;
    uint32_t height_ = 1;
};

// The height of a block's tallest statement (0 when empty).
uint32_t block_height(const Block& block);

// The binary nodes of the left-associative chain that `top` heads, `top` first, each the left
// operand of the one before; the left operand of the last one is the chain's first operand (not a
// binary node).
std::vector<const expr::Binary*> binary_chain(const expr::Binary& top);
std::vector<expr::Binary*> binary_chain(expr::Binary& top);
// The `if` statements of the else-if chain that `top` heads, `top` first, each the else branch of
// the one before.
std::vector<const stmt::If*> else_if_chain(const stmt::If& top);
std::vector<stmt::If*> else_if_chain(stmt::If& top);

std::string_view expression_kind_name(ExpressionKind kind);
std::string_view statement_kind_name(StatementKind kind);

}  // namespace anvil::compiler::ast
