#include "zell/json_tree.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace zell {

namespace {

using anvil::stdlib::JsonMember;
using anvil::stdlib::JsonValue;

// Node converters. The tree's height is bounded by the parser, so they recurse freely.
JsonValue from_expr(ZellExpr&& e);
JsonValue from_stmt(ZellStmt&& s);

JsonValue tag(std::string_view name) { return JsonValue::string(std::string(name)); }

JsonMember member(std::string_view key, JsonValue value) { return JsonMember{std::string(key), std::move(value)}; }

// An object of the given members, moved in (an initializer list would copy whole subtrees).
template <class... Members>
JsonValue object(Members&&... members) {
    JsonValue::Object out;
    out.reserve(sizeof...(Members));
    (out.push_back(std::forward<Members>(members)), ...);
    return JsonValue::object(std::move(out));
}

// A token's members: its kind, and its payload for names, strings and numbers.
void add_token_members(JsonValue::Object& members, ZellToken&& token) {
    TokenType& type = token.token_type;
    members.push_back(member("token_type", tag(kind_name(type.kind))));
    switch (type.kind) {
        case TokenKind::Identifier:
        case TokenKind::String: members.push_back(member("value", JsonValue::string(std::move(type.text)))); break;
        case TokenKind::Number:
            members.push_back(member("Value", std::isfinite(type.number) ? JsonValue::number(type.number) : JsonValue()));
            break;
        default: break;
    }
}

JsonValue from_token(ZellToken&& token) {
    const TokenKind kind = token.kind();
    const bool has_payload = kind == TokenKind::Identifier || kind == TokenKind::String || kind == TokenKind::Number;
    JsonValue::Object members;
    members.reserve(has_payload ? 2 : 1);
    add_token_members(members, std::move(token));
    return JsonValue::object(std::move(members));
}

// Frees a converted list's storage at once.
template <class T>
void release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

// Convert a child and release its node at once, so the value tree grows into the memory that the
// syntax tree gives up; an absent child is null.
JsonValue take_expr(ExprBox&& box) {
    const ExprBox owned = std::move(box);
    return owned ? from_expr(std::move(*owned)) : JsonValue();
}
JsonValue take_stmt(StmtBox&& box) {
    const StmtBox owned = std::move(box);
    return owned ? from_stmt(std::move(*owned)) : JsonValue();
}

JsonValue from_block(stmt::Block&& block) {
    JsonValue::Array stmts;
    stmts.reserve(block.stmts.size());
    for (ZellStmt& s : block.stmts) stmts.push_back(from_stmt(std::move(s)));
    release(block.stmts);
    return object(member("stmt_type", tag("Block")), member("stmts", JsonValue::array(std::move(stmts))));
}

JsonValue from_expr(ZellExpr&& e) {
    return std::visit(
        [](auto&& node) -> JsonValue {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, expr::Binary> || std::is_same_v<T, expr::Logical>) {
                const std::string_view type = std::is_same_v<T, expr::Binary> ? "Binary" : "Logical";
                return object(member("expr_type", tag(type)),
                              member("left", take_expr(std::move(node.left))),
                              member("operator", from_token(std::move(node.op))),
                              member("right", take_expr(std::move(node.right))));
            } else if constexpr (std::is_same_v<T, expr::Unary>) {
                return object(member("expr_type", tag("Unary")),
                              member("operator", from_token(std::move(node.op))),
                              member("right", take_expr(std::move(node.right))));
            } else if constexpr (std::is_same_v<T, expr::Literal>) {
                return object(member("expr_type", tag("Literal")),
                              member("value", from_token(std::move(node.value))));
            } else if constexpr (std::is_same_v<T, expr::Grouping>) {
                return object(member("expr", take_expr(std::move(node.expr))),
                              member("expr_type", tag("Grouping")));
            } else if constexpr (std::is_same_v<T, expr::Named>) {
                return object(member("expr_type", tag("Named")),
                              member("name", from_token(std::move(node.name))));
            } else if constexpr (std::is_same_v<T, expr::Assign>) {
                return object(member("expr_type", tag("Assign")),
                              member("name", take_expr(std::move(node.name))),
                              member("value", take_expr(std::move(node.value))));
            } else {
                static_assert(std::is_same_v<T, expr::Call>);
                JsonValue::Array args;
                args.reserve(node.args.size());
                for (ZellExpr& arg : node.args) args.push_back(from_expr(std::move(arg)));
                release(node.args);
                return object(member("args", JsonValue::array(std::move(args))),
                              member("call", take_expr(std::move(node.call))),
                              member("expr_type", tag("Call")));
            }
        },
        std::move(e.node));
}

JsonValue from_param(ZellParam&& param) {
    // A parameter carries its name token's keys directly, beside "default_value".
    JsonValue::Object members;
    members.reserve(3);
    add_token_members(members, std::move(param.name));
    members.push_back(member("default_value", take_expr(std::move(param.default_value))));
    return JsonValue::object(std::move(members));
}

JsonValue from_stmt(ZellStmt&& s) {
    return std::visit(
        [](auto&& node) -> JsonValue {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, stmt::Expr>) {
                return object(member("expr", take_expr(std::move(node.expr))),
                              member("stmt_type", tag("Expr")));
            } else if constexpr (std::is_same_v<T, stmt::Var>) {
                return object(member("initializer", take_expr(std::move(node.initializer))),
                              member("name", from_token(std::move(node.name))),
                              member("stmt_type", tag("Var")));
            } else if constexpr (std::is_same_v<T, stmt::Block>) {
                return from_block(std::move(node));
            } else if constexpr (std::is_same_v<T, stmt::If>) {
                return object(member("condition", take_expr(std::move(node.condition))),
                              member("else_branch", take_stmt(std::move(node.else_branch))),
                              member("stmt_type", tag("If")),
                              member("then_branch", take_stmt(std::move(node.then_branch))));
            } else if constexpr (std::is_same_v<T, stmt::While>) {
                return object(member("body", take_stmt(std::move(node.body))),
                              member("condition", take_expr(std::move(node.condition))),
                              member("stmt_type", tag("While")));
            } else if constexpr (std::is_same_v<T, stmt::Function>) {
                JsonValue::Array params;
                params.reserve(node.params.size());
                for (ZellParam& p : node.params) params.push_back(from_param(std::move(p)));
                release(node.params);
                return object(member("body", from_block(std::move(node.body))),
                              member("name", from_token(std::move(node.name))),
                              member("params", JsonValue::array(std::move(params))),
                              member("resolve", node.resolve ? from_block(std::move(*node.resolve)) : JsonValue()),
                              member("stmt_type", tag("Function")));
            } else if constexpr (std::is_same_v<T, stmt::Return>) {
                return object(member("stmt_type", tag("Return")),
                              member("value", take_expr(std::move(node.value))));
            } else if constexpr (std::is_same_v<T, stmt::Simultaneous>) {
                return object(member("body", from_block(std::move(node.body))),
                              member("stmt_type", tag("Simultaneous")));
            } else {
                static_assert(std::is_same_v<T, stmt::Free>);
                return object(member("stmt", take_stmt(std::move(node.stmt))),
                              member("stmt_type", tag("Free")));
            }
        },
        std::move(s.node));
}

}  // namespace

JsonValue to_json_tree(std::vector<ZellStmt> stmts) {
    JsonValue::Array out;
    out.reserve(stmts.size());
    for (ZellStmt& s : stmts) out.push_back(from_stmt(std::move(s)));
    stmts.clear();
    return JsonValue::array(std::move(out));
}

}  // namespace zell
