/*
 * Turns a parsed zell statement list into a JSON value tree, consuming it as it goes. to_json_tree
 * passes each statement to from_stmt, which visits the statement's variant and calls from_expr,
 * from_block, from_param and from_token for its parts; each of these builds one object through
 * Members. Each child is moved out of its box or list as it is converted, and the emptied storage
 * is freed at once, so the syntax tree shrinks while the value tree grows. Keys are added already
 * in byte order because Members never sorts.
 */
#include "zell/json_tree.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace zell {

namespace {

using anvil::stdlib::JsonValue;

// Node converters. The tree's height is bounded by the parser, so they recurse freely.
JsonValue from_expr(ZellExpr&& e);
JsonValue from_stmt(ZellStmt&& s);

// A node's variant name as a JSON string, the value of its "stmt_type", "expr_type" or
// "token_type" key.
JsonValue tag(std::string_view name) { return JsonValue::string(std::string(name)); }

// Builds one object, each member constructed in place. Every caller adds its keys in ascending
// byte order ("Value" before "token_type", "default_value" before both), so the finished object
// needs no sorting.
class Members {
public:
    // `count` must equal the number of `add` calls that follow, so the member list is allocated
    // once and never grows.
    explicit Members(std::size_t count) { members_.reserve(count); }
    Members& add(std::string_view key, JsonValue&& value) {
        members_.emplace_back(key, std::move(value));
        return *this;
    }
    // The members are handed over in the order they were added, so a new key must be added at its
    // byte-order place among the others.
    JsonValue done() { return JsonValue::object(std::move(members_)); }

private:
    JsonValue::Object members_;
};

// Must agree with add_token_members: these three kinds add a second member ("Value" or "value"),
// so from_token reserves 2 for them and 1 otherwise.
bool has_payload(TokenKind kind) {
    return kind == TokenKind::Identifier || kind == TokenKind::String || kind == TokenKind::Number;
}

// A token's members: its kind, and its payload for names, strings and numbers ("Value", with a
// capital V, for numbers, null when infinite).
void add_token_members(Members& members, ZellToken&& token) {
    TokenType& type = token.token_type;
    // Comes first because uppercase "V" sorts before "token_type". A number that is not finite
    // becomes null; the lexer gives infinity when a literal overflows a double.
    if (type.kind == TokenKind::Number)
        members.add("Value", std::isfinite(type.number) ? JsonValue::number(type.number) : JsonValue());
    members.add("token_type", tag(kind_name(type.kind)));
    if (type.kind == TokenKind::Identifier || type.kind == TokenKind::String)
        members.add("value", JsonValue::string(std::move(type.text)));
}

JsonValue from_token(ZellToken&& token) {
    Members members(has_payload(token.kind()) ? 2 : 1);
    add_token_members(members, std::move(token));
    return members.done();
}

// Frees a converted list's storage at once.
template <class T>
void release(std::vector<T>& list) {
    // Swapping with an empty vector gives up the capacity as well, which clear() would keep.
    std::vector<T>().swap(list);
}

// Convert a child and release its node at once, so the value tree grows into the memory that the
// syntax tree gives up; an absent child is null.
JsonValue take_expr(ExprBox&& box) {
    // The box moves into a local that is destroyed when this function returns, so the child node
    // is freed right after its conversion and not when the whole syntax tree is destroyed.
    const ExprBox owned = std::move(box);
    return owned ? from_expr(std::move(*owned)) : JsonValue();
}
JsonValue take_stmt(StmtBox&& box) {
    const StmtBox owned = std::move(box);
    return owned ? from_stmt(std::move(*owned)) : JsonValue();
}

// Used both for a Block statement and for a function's body and resolve block, so each of these
// converts to the same tagged object.
JsonValue from_block(stmt::Block&& block) {
    JsonValue::Array stmts;
    stmts.reserve(block.stmts.size());
    for (ZellStmt& s : block.stmts) stmts.push_back(from_stmt(std::move(s)));
    release(block.stmts);
    return Members(2).add("stmt_type", tag("Block")).add("stmts", JsonValue::array(std::move(stmts))).done();
}

JsonValue from_expr(ZellExpr&& e) {
    return std::visit(
        [](auto&& node) -> JsonValue {
            using T = std::decay_t<decltype(node)>;
            // Binary and Logical nodes have the same shape and differ only in their tag; their
            // keys expr_type, left, operator, right are already in byte order.
            if constexpr (std::is_same_v<T, expr::Binary> || std::is_same_v<T, expr::Logical>) {
                return Members(4)
                    .add("expr_type", tag(std::is_same_v<T, expr::Binary> ? "Binary" : "Logical"))
                    .add("left", take_expr(std::move(node.left)))
                    .add("operator", from_token(std::move(node.op)))
                    .add("right", take_expr(std::move(node.right)))
                    .done();
            } else if constexpr (std::is_same_v<T, expr::Unary>) {
                return Members(3)
                    .add("expr_type", tag("Unary"))
                    .add("operator", from_token(std::move(node.op)))
                    .add("right", take_expr(std::move(node.right)))
                    .done();
            } else if constexpr (std::is_same_v<T, expr::Literal>) {
                return Members(2).add("expr_type", tag("Literal")).add("value", from_token(std::move(node.value))).done();
            } else if constexpr (std::is_same_v<T, expr::Grouping>) {
                return Members(2).add("expr", take_expr(std::move(node.expr))).add("expr_type", tag("Grouping")).done();
            } else if constexpr (std::is_same_v<T, expr::Named>) {
                return Members(2).add("expr_type", tag("Named")).add("name", from_token(std::move(node.name))).done();
            } else if constexpr (std::is_same_v<T, expr::Assign>) {
                return Members(3)
                    .add("expr_type", tag("Assign"))
                    .add("name", take_expr(std::move(node.name)))
                    .add("value", take_expr(std::move(node.value)))
                    .done();
            } else {
                // The last branch must be the only remaining alternative, so adding a new
                // expression variant fails to compile here until it gets its own branch.
                static_assert(std::is_same_v<T, expr::Call>);
                JsonValue::Array args;
                args.reserve(node.args.size());
                for (ZellExpr& arg : node.args) args.push_back(from_expr(std::move(arg)));
                release(node.args);
                return Members(3)
                    .add("args", JsonValue::array(std::move(args)))
                    .add("call", take_expr(std::move(node.call)))
                    .add("expr_type", tag("Call"))
                    .done();
            }
        },
        std::move(e.node));
}

JsonValue from_param(ZellParam&& param) {
    // A parameter carries its name token's keys directly, beside "default_value".
    Members members(3);
    // A missing default value is null; it is added before the token's keys because "default_value"
    // sorts before "token_type" and "value".
    members.add("default_value", take_expr(std::move(param.default_value)));
    add_token_members(members, std::move(param.name));
    return members.done();
}

JsonValue from_stmt(ZellStmt&& s) {
    return std::visit(
        [](auto&& node) -> JsonValue {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, stmt::Expr>) {
                return Members(2).add("expr", take_expr(std::move(node.expr))).add("stmt_type", tag("Expr")).done();
            } else if constexpr (std::is_same_v<T, stmt::Var>) {
                return Members(3)
                    .add("initializer", take_expr(std::move(node.initializer)))
                    .add("name", from_token(std::move(node.name)))
                    .add("stmt_type", tag("Var"))
                    .done();
            } else if constexpr (std::is_same_v<T, stmt::Block>) {
                return from_block(std::move(node));
            } else if constexpr (std::is_same_v<T, stmt::If>) {
                return Members(4)
                    .add("condition", take_expr(std::move(node.condition)))
                    .add("else_branch", take_stmt(std::move(node.else_branch)))
                    .add("stmt_type", tag("If"))
                    .add("then_branch", take_stmt(std::move(node.then_branch)))
                    .done();
            } else if constexpr (std::is_same_v<T, stmt::While>) {
                return Members(3)
                    .add("body", take_stmt(std::move(node.body)))
                    .add("condition", take_expr(std::move(node.condition)))
                    .add("stmt_type", tag("While"))
                    .done();
            } else if constexpr (std::is_same_v<T, stmt::Function>) {
                JsonValue::Array params;
                params.reserve(node.params.size());
                for (ZellParam& p : node.params) params.push_back(from_param(std::move(p)));
                release(node.params);
                // The resolve block is optional and converts to null when absent, so the "resolve"
                // key is always present.
                return Members(5)
                    .add("body", from_block(std::move(node.body)))
                    .add("name", from_token(std::move(node.name)))
                    .add("params", JsonValue::array(std::move(params)))
                    .add("resolve", node.resolve ? from_block(std::move(*node.resolve)) : JsonValue())
                    .add("stmt_type", tag("Function"))
                    .done();
            } else if constexpr (std::is_same_v<T, stmt::Return>) {
                return Members(2).add("stmt_type", tag("Return")).add("value", take_expr(std::move(node.value))).done();
            } else if constexpr (std::is_same_v<T, stmt::Simultaneous>) {
                return Members(2).add("body", from_block(std::move(node.body))).add("stmt_type", tag("Simultaneous")).done();
            } else {
                // As in from_expr, compilation fails here if a statement variant is added without
                // its own branch.
                static_assert(std::is_same_v<T, stmt::Free>);
                return Members(2).add("stmt", take_stmt(std::move(node.stmt))).add("stmt_type", tag("Free")).done();
            }
        },
        std::move(s.node));
}

}  // namespace

// The list is taken by value and consumed: each statement is converted in order, and the list's
// storage is freed before the array is returned.
JsonValue to_json_tree(std::vector<ZellStmt> stmts) {
    JsonValue::Array out;
    out.reserve(stmts.size());
    for (ZellStmt& s : stmts) out.push_back(from_stmt(std::move(s)));
    release(stmts);
    return JsonValue::array(std::move(out));
}

}  // namespace zell
