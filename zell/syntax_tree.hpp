#pragma once
// The zell syntax tree. Every node owns its children exclusively and every token its text; an
// optional part is an empty pointer (or an empty optional). The parser bounds the tree's height,
// so walking it recursively stays within a bounded native stack.

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "zell/token.hpp"

namespace zell {

struct ZellExpr;
struct ZellStmt;
using ExprBox = std::unique_ptr<ZellExpr>;
using StmtBox = std::unique_ptr<ZellStmt>;

namespace expr {

// `op` is the node's "operator" token: for `Binary` one of != == > >= < <= + - / * %.
struct Binary {
    ExprBox left;
    ZellToken op;
    ExprBox right;
};
// `op`: "!" or "-".
struct Unary {
    ZellToken op;
    ExprBox right;
};
// `value`: a `True`, `False`, `Number` or `String` token.
struct Literal {
    ZellToken value;
};
struct Grouping {
    ExprBox expr;
};
struct Named {
    ZellToken name;
};
// `name` is always a `Named` expression.
struct Assign {
    ExprBox name;
    ExprBox value;
};
// `op`: "and" or "or".
struct Logical {
    ExprBox left;
    ZellToken op;
    ExprBox right;
};
struct Call {
    ExprBox call;
    std::vector<ZellExpr> args;
};

}  // namespace expr

struct ZellExpr {
    using Node = std::variant<expr::Binary, expr::Unary, expr::Literal, expr::Grouping, expr::Named, expr::Assign,
                              expr::Logical, expr::Call>;
    Node node;
};

struct ZellParam {
    ZellToken name;
    ExprBox default_value;  // may be empty
};

namespace stmt {

struct Expr {
    ExprBox expr;
};
struct Var {
    ZellToken name;
    ExprBox initializer;  // may be empty
};
struct Block {
    std::vector<ZellStmt> stmts;
};
struct If {
    ExprBox condition;
    StmtBox then_branch;
    StmtBox else_branch;  // may be empty
};
struct While {
    ExprBox condition;
    StmtBox body;
};
struct Function {
    ZellToken name;
    std::vector<ZellParam> params;
    Block body;
    std::optional<Block> resolve;
};
struct Return {
    ExprBox value;  // may be empty
};
struct Simultaneous {
    Block body;
};
struct Free {
    StmtBox stmt;
};

}  // namespace stmt

struct ZellStmt {
    using Node = std::variant<stmt::Expr, stmt::Var, stmt::Block, stmt::If, stmt::While, stmt::Function,
                              stmt::Return, stmt::Simultaneous, stmt::Free>;
    Node node;
};

template <class Node>
ExprBox make_expr(Node node) {
    return std::make_unique<ZellExpr>(ZellExpr{std::move(node)});
}
template <class Node>
StmtBox make_stmt(Node node) {
    return std::make_unique<ZellStmt>(ZellStmt{std::move(node)});
}

}  // namespace zell
