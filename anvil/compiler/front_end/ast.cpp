/*
 * Computes the nesting height of expressions and statements, their spans, and names for the
 * operator and kind enumerations. A link of a left-nested binary chain counts on the level of the
 * link it extends, and so does an if that continues an else-if chain. A chain's height therefore
 * does not grow with its length. Copying and destroying those two chain shapes walk the chain in a
 * loop, found by binary_chain and else_if_chain, instead of recursing once per link. Every other
 * node is copied and destroyed through its variant.
 */
#include "anvil/compiler/front_end/ast.hpp"

#include <algorithm>
#include <array>

#include "anvil/compiler/front_end/overloaded.hpp"

namespace anvil::compiler::ast {

namespace {

// Gives 0 for an empty list, so a call or index with no arguments takes its height from the base
// alone.
uint32_t max_height(const std::vector<Expression>& list) {
    uint32_t h = 0;
    for (const Expression& e : list) h = std::max(h, e.height());
    return h;
}

uint32_t call_height(const Call& c) { return 1 + std::max(c.base->height(), max_height(c.arguments)); }

uint32_t index_height(const Index& i) { return 1 + std::max(i.base->height(), max_height(i.indexes)); }

// Each place kind adds one level over what it reads, like the matching expression kinds; a bare
// identifier is a leaf at 1.
uint32_t place_height(const MutableExpression& place) {
    return std::visit(Overloaded{
                          [](const expr::Identifier&) -> uint32_t { return 1; },
                          [](const Field& f) -> uint32_t { return 1 + f.base->height(); },
                          [](const Index& i) { return index_height(i); },
                      },
                      place.node);
}

// The body, the default values and an inherited constructor call all sit one level below the
// function. A parameter without a default adds nothing, so an empty function is 1.
uint32_t function_height(const Function& f) {
    uint32_t h = block_height(f.body);
    for (const Parameter& p : f.parameters)
        if (p.default_value) h = std::max(h, p.default_value->height());
    if (f.inherit) h = std::max(h, call_height(*f.inherit));
    return 1 + h;
}

// A declaration without a value adds nothing, so var a; is 1 and var a = b + c; is 1 + 2 = 3.
uint32_t declarations_height(const std::vector<Declaration>& list) {
    uint32_t h = 0;
    for (const Declaration& d : list)
        if (d.value) h = std::max(h, d.value->height());
    return 1 + h;
}

}  // namespace

// Unlike the other helpers it adds no level of its own: callers add one where the block nests, and
// an empty block is 0.
uint32_t block_height(const Block& block) {
    uint32_t h = 0;
    for (const Statement& s : block.statements) h = std::max(h, s.height());
    return h;
}

// Every place kind carries its own span.
Span MutableExpression::span() const {
    return std::visit([](const auto& n) { return n.span; }, node);
}

// A function expression is boxed, so its span is read through the box; every other kind holds its
// span directly.
Span Expression::span() const {
    return std::visit(Overloaded{
                          [](const Box<Function>& f) { return f->span; },
                          [](const auto& n) { return n.span; },
                      },
                      node);
}

// Leaves count 1, and each node that nests something adds 1 over its highest child.
uint32_t Expression::compute_height() const {
    return std::visit(
        Overloaded{
            [](const expr::Global&) -> uint32_t { return 1; },
            [](const expr::This&) -> uint32_t { return 1; },
            [](const expr::Other&) -> uint32_t { return 1; },
            [](const expr::Constant&) -> uint32_t { return 1; },
            [](const expr::Identifier&) -> uint32_t { return 1; },
            [](const expr::ArgumentCount&) -> uint32_t { return 1; },
            [](const expr::Group& g) -> uint32_t { return 1 + g.inner->height(); },
            [](const expr::Object& o) -> uint32_t {
                // Only entries that hold a value expression count; an object with none of them is
                // 1.
                uint32_t h = 0;
                for (const ObjectField& f : o.entries)
                    if (auto* v = std::get_if<ObjectValue>(&f)) h = std::max(h, v->value->height());
                return 1 + h;
            },
            [](const expr::Array& a) -> uint32_t { return 1 + max_height(a.items); },
            [](const expr::Unary& u) -> uint32_t { return 1 + u.target->height(); },
            [](const Prefix& p) -> uint32_t { return 1 + place_height(*p.target); },
            [](const Postfix& p) -> uint32_t { return 1 + place_height(*p.target); },
            [](const expr::Binary& b) -> uint32_t {
                // A chain link sits on the level of the link below it; its right operand nests.
                if (b.left->as<expr::Binary>()) return std::max(b.left->height(), 1 + b.right->height());
                // For a + b + c the inner link gives 1 + max(1, 1) = 2. The outer link, whose left
                // is that link, gives max(2, 1 + 1) = 2, so a chain of leaves stays at 2 whatever
                // its length.
                return 1 + std::max(b.left->height(), b.right->height());
            },
            [](const expr::Ternary& t) -> uint32_t {
                return 1 + std::max({t.condition->height(), t.if_true->height(), t.if_false->height()});
            },
            [](const Box<Function>& f) { return function_height(*f); },
            [](const Call& c) { return call_height(c); },
            [](const Field& f) -> uint32_t { return 1 + f.base->height(); },
            [](const Index& i) { return index_height(i); },
            [](const expr::Argument& a) -> uint32_t { return 1 + a.index->height(); },
        },
        node);
}

// A function statement holds its function in a box, and the box's span is the statement's.
Span Statement::span() const {
    return std::visit(Overloaded{
                          [](const stmt::Function& f) { return f.function->span; },
                          [](const auto& n) { return n.span; },
                      },
                      node);
}

// Statements that only name things or jump count 1; enum, var and static share
// declarations_height.
uint32_t Statement::compute_height() const {
    return std::visit(
        Overloaded{
            [](const stmt::Empty&) -> uint32_t { return 1; },
            [](const stmt::GlobalVar&) -> uint32_t { return 1; },
            [](const stmt::Break&) -> uint32_t { return 1; },
            [](const stmt::Continue&) -> uint32_t { return 1; },
            [](const stmt::Block& b) -> uint32_t { return 1 + block_height(b.block); },
            [](const stmt::Enum& e) { return declarations_height(e.variants); },
            [](const stmt::Function& f) { return function_height(*f.function); },
            [](const stmt::Var& v) { return declarations_height(v.declarations); },
            [](const stmt::Static& s) { return declarations_height(s.declarations); },
            [](const stmt::Assignment& a) -> uint32_t {
                // The target and the value each sit one level below the assignment.
                return 1 + std::max(place_height(a.target), a.value->height());
            },
            [](const stmt::Return& r) -> uint32_t { return 1 + (r.value ? r.value->height() : 0); },
            [](const stmt::If& i) -> uint32_t {
                uint32_t h = 1 + std::max(i.condition->height(), i.then_branch->height());
                if (!i.else_branch) return h;
                // An else-if sits on the level of the `if` it continues.
                if (i.else_branch->as<stmt::If>()) return std::max(h, i.else_branch->height());
                // A plain else adds a level: if (a) f(); else g(); is max(1 + max(1, 2), 1 + 2) =
                // 3. An else-if chain of such ifs stays at 3 however long.
                return std::max(h, 1 + i.else_branch->height());
            },
            [](const stmt::For& f) -> uint32_t {
                // All four parts of a for are read, each one level below it.
                return 1 + std::max({f.initializer->height(), f.condition->height(), f.step->height(),
                                     f.body->height()});
            },
            [](const stmt::While& w) -> uint32_t { return 1 + std::max(w.condition->height(), w.body->height()); },
            [](const stmt::Repeat& r) -> uint32_t { return 1 + std::max(r.count->height(), r.body->height()); },
            [](const stmt::Switch& s) -> uint32_t {
                // The target is counted as is and each case value and body one above it, so after
                // the final 1 + h the target sits one level down and case contents two. For switch
                // (x) {case 1:}, h = max(1, 1 + 1, 0 + 1) = 2, giving 3.
                uint32_t h = s.target->height();
                for (const SwitchCase& c : s.cases)
                    h = std::max({h, c.value->height() + 1, block_height(c.body) + 1});
                if (s.default_case) h = std::max(h, block_height(*s.default_case) + 1);
                return 1 + h;
            },
            [](const stmt::With& w) -> uint32_t { return 1 + std::max(w.target->height(), w.body->height()); },
            [](const stmt::Try& t) -> uint32_t { return 1 + std::max(t.body->height(), t.catch_body->height()); },
            [](const stmt::Throw& t) -> uint32_t { return 1 + t.value->height(); },
            [](const Call& c) { return call_height(c); },
            [](const Prefix& p) -> uint32_t { return 1 + place_height(*p.target); },
            [](const Postfix& p) -> uint32_t { return 1 + place_height(*p.target); },
        },
        node);
}

// The array is indexed by the enumerator's value, so its entries must follow the enumeration's
// order; the same holds for every name table below.
std::string_view unary_op_name(UnaryOp op) {
    static constexpr std::array<std::string_view, 3> k = {"Not", "Negate", "BitNegate"};
    return k[size_t(op)];
}

// Any value other than Increment names Decrement.
std::string_view increment_op_name(IncrementOp op) {
    return op == IncrementOp::Increment ? "Increment" : "Decrement";
}

// 22 entries, one per binary operator in enumerator order.
std::string_view binary_op_name(BinaryOp op) {
    static constexpr std::array<std::string_view, 22> k = {
        "Add",      "Sub",       "Mult",        "Div",          "Rem",    "Mod",    "IDiv",   "Equal",
        "NotEqual", "LessThan",  "LessEqual",   "GreaterThan",  "GreaterEqual",     "And",    "Or",
        "Xor",      "BitAnd",    "BitOr",       "BitXor",       "BitShiftLeft",     "BitShiftRight",
        "NullCoalesce",
    };
    return k[size_t(op)];
}

std::string_view assignment_op_name(AssignmentOp op) {
    static constexpr std::array<std::string_view, 10> k = {"Assign", "Add",   "Sub",    "Mult",   "Div",
                                                           "Rem",    "BitAnd", "BitOr", "BitXor", "NullCoalesce"};
    return k[size_t(op)];
}

std::string_view accessor_name(Accessor a) {
    static constexpr std::array<std::string_view, 5> k = {"List", "Map", "Grid", "Array", "Struct"};
    return k[size_t(a)];
}

std::string_view expression_kind_name(ExpressionKind kind) {
    static constexpr std::array<std::string_view, 19> k = {
        "Global", "This",   "Other",  "Constant", "Identifier", "Group", "Object",   "Array", "Unary", "Prefix",
        "Postfix", "Binary", "Ternary", "Function", "Call",      "Field", "Index", "Argument", "ArgumentCount",
    };
    return k[size_t(kind)];
}

std::string_view statement_kind_name(StatementKind kind) {
    static constexpr std::array<std::string_view, 22> k = {
        "Empty",  "Block",  "Enum",  "Function", "Var",  "Static", "GlobalVar", "Assignment",
        "Return", "If",     "For",   "While",    "Repeat", "Switch", "With",    "Try",
        "Throw",  "Call",   "Prefix", "Postfix", "Break", "Continue",
    };
    return k[size_t(kind)];
}

// The cached height is taken over rather than computed again.
Expression::Expression(const Expression& o) : node(copy_node(o)), height_(o.height_) {}
// Out of line, like the copies: moving the node variant instantiates a visit over every kind,
// which would otherwise be compiled again in every file that moves a tree.
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

// Copies into a temporary and moves it in, so a long chain goes through copy_node's loop;
// self-assignment does nothing.
Expression& Expression::operator=(const Expression& o) {
    if (this != &o) *this = Expression(o);
    return *this;
}

// Anything other than a binary whose left operand is itself a binary is copied as a plain variant
// copy. Only the right operands of a chain are copied recursively.
Expression::Node Expression::copy_node(const Expression& o) {
    const auto* top = o.as<expr::Binary>();
    if (!top || !top->left->as<expr::Binary>()) return o.node;
    // The chain is rebuilt from its first operand up.
    const std::vector<const expr::Binary*> chain = binary_chain(*top);
    // A chain a + b + c + d nested to the left is top (+ d) over mid (+ c) over inner (a + b).
    // built starts as a copy of a, and the loop wraps it in inner's op with b, then mid's op with
    // c. The return adds top's op with d.
    Expression built = *chain.back()->left;
    for (size_t i = chain.size() - 1; i > 0; --i) {
        const expr::Binary& link = *chain[i];
        built = Expression(expr::Binary{link.op, std::move(built), *link.right, link.span});
    }
    return expr::Binary{top->op, std::move(built), *top->right, top->span};
}

Statement::Statement(const Statement& o) : node(copy_node(o)), height_(o.height_) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement& Statement::operator=(const Statement& o) {
    if (this != &o) *this = Statement(o);
    return *this;
}

// Same scheme for else-if chains. The last if's else, a non-if statement or none, is copied first.
// Each if is then wrapped around it from the innermost outward.
Statement::Node Statement::copy_node(const Statement& o) {
    const auto* top = o.as<stmt::If>();
    if (!top || !top->else_branch || !top->else_branch->as<stmt::If>()) return o.node;
    const std::vector<const stmt::If*> chain = else_if_chain(*top);
    OptionalBox<Statement> built;
    if (chain.back()->else_branch) built = *chain.back()->else_branch;
    for (size_t i = chain.size() - 1; i > 0; --i) {
        const stmt::If& link = *chain[i];
        built = Statement(stmt::If{*link.condition, *link.then_branch, std::move(built), link.span});
    }
    return stmt::If{*top->condition, *top->then_branch, std::move(built), top->span};
}

// Only a binary whose left is a binary takes the loop; any other node is destroyed member by
// member as usual.
Expression::~Expression() {
    auto* b = std::get_if<expr::Binary>(&node);
    if (!b || !b->left.get() || !b->left->as<expr::Binary>()) return;
    // Each link is destroyed once its left operand was taken out, so no destructor recurses
    // along the chain.
    std::unique_ptr<Expression> link = b->left.release();
    while (link) {
        auto* inner = std::get_if<expr::Binary>(&link->node);
        std::unique_ptr<Expression> next;
        // The next link is detached before this one is reassigned, so the destroyed link has a
        // null left and takes the early return. Only one link's destructor runs at a time, and
        // right operands are destroyed the usual way.
        if (inner && inner->left.get() && inner->left->as<expr::Binary>()) next = inner->left.release();
        link = std::move(next);
    }
}

// Same loop over an else-if chain, detaching each else branch that is itself an if.
Statement::~Statement() {
    auto* i = std::get_if<stmt::If>(&node);
    if (!i || !i->else_branch || !i->else_branch->as<stmt::If>()) return;
    std::unique_ptr<Statement> link = i->else_branch.release();
    while (link) {
        auto* inner = std::get_if<stmt::If>(&link->node);
        std::unique_ptr<Statement> next;
        if (inner && inner->else_branch && inner->else_branch->as<stmt::If>()) next = inner->else_branch.release();
        link = std::move(next);
    }
}

namespace {

// Collects the top link, then each left operand that is a binary, innermost last; the template
// serves const and non-const callers. Every collected link's left must be non-null, since it is
// dereferenced.
template <class B>
std::vector<B*> chain_of(B& top) {
    std::vector<B*> chain{&top};
    for (;;) {
        auto* next = chain.back()->left->template as<expr::Binary>();
        if (!next) return chain;
        chain.push_back(next);
    }
}

// Collects the top if, then each else branch that is an if. It stops at an if without an else or
// whose else is another kind of statement.
template <class I>
std::vector<I*> ifs_of(I& top) {
    std::vector<I*> chain{&top};
    for (;;) {
        if (!chain.back()->else_branch) return chain;
        auto* next = chain.back()->else_branch->template as<stmt::If>();
        if (!next) return chain;
        chain.push_back(next);
    }
}

}  // namespace

std::vector<const expr::Binary*> binary_chain(const expr::Binary& top) { return chain_of(top); }
std::vector<expr::Binary*> binary_chain(expr::Binary& top) { return chain_of(top); }
std::vector<const stmt::If*> else_if_chain(const stmt::If& top) { return ifs_of(top); }
std::vector<stmt::If*> else_if_chain(stmt::If& top) { return ifs_of(top); }

}  // namespace anvil::compiler::ast
