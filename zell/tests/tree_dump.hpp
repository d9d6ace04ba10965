/*
 * Renders tokens, syntax trees and diagnostics as short deterministic strings, so that tests can
 * compare whole results with one expected text. `dump` is overloaded for expressions, statements,
 * blocks, statement lists and diagnostics, and the expression and statement forms recurse into
 * each other through `std::visit`. `literal` and `describe` turn single tokens into text using
 * `kind_name`, `written_form` and `float_display` from the token layer.
 */
#pragma once
// Compact texts of tokens, trees and diagnostics for table tests:
//   tokens       Identifier(a) GreaterEqual Number(1.5) Invalid(#) Invalid(U+00B2)
//   expressions  (+ 1 (% 2 3)), (call f 1), (group x), (= x 1), (- x)
//   statements   x; (var x 1) {a; b;} (if c t; e;) (while c b;) (return) (sim {}) (free x;)
//                (fun f (a (b 2)) {} {})  — parameters, body, then the resolve block if any
//   diagnostics  Unexpected token @4..5 'this token is not valid in this poisition'

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/vm/float_text.hpp"
#include "zell/diagnostic.hpp"
#include "zell/lexer.hpp"
#include "zell/syntax_tree.hpp"

namespace zell::testing {

// `piece` written `n` times.
inline std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    // Reserving piece size times count up front avoids regrowth. The nesting tests build strings
    // of up to 100,000 pieces.
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

inline std::string describe(const TokenType& t) {
    std::string out(kind_name(t.kind));
    switch (t.kind) {
        case TokenKind::Identifier:
        case TokenKind::String: return out + "(" + t.text + ")";
        case TokenKind::Number:
            // A token whose text has no decimal value prints "not decimal" in place of its
            // `number` payload.
            return out + "(" + (t.number_is_decimal ? anvil::vm::float_display(t.number) : std::string("not decimal")) + ")";
        case TokenKind::Invalid: {
            // Printable ASCII other than space is shown as itself. Everything else is written as
            // "U+" with at least four upper-case hex digits, so 0x7F prints "(U+007F)".
            if (t.character > 0x20 && t.character < 0x7F) return out + "(" + char(t.character) + ")";
            char buf[16];
            std::snprintf(buf, sizeof buf, "(U+%04X)", static_cast<unsigned>(t.character));
            return out + buf;
        }
        default: return out;
    }
}

inline std::string lex_all(std::string_view text) {
    Lexer lexer(text);
    std::string out;
    // The loop ends when `next_token` returns an empty result. Tokens are joined by single spaces
    // with no trailing space.
    while (auto token = lexer.next_token()) {
        if (!out.empty()) out += ' ';
        out += describe(token->token_type);
    }
    return out;
}

// These declarations let `dump(stmt::Block)` and the expression dump call the statement and
// expression overloads before those are defined.
inline std::string dump(const ZellExpr& e);
inline std::string dump(const ZellStmt& s);

// Keywords and operators print their written form, so an `And` token prints "and" and a `Minus`
// token prints "-".
inline std::string literal(const ZellToken& t) {
    switch (t.kind()) {
        case TokenKind::Number: return anvil::vm::float_display(t.token_type.number);
        case TokenKind::String: return "\"" + t.token_type.text + "\"";
        case TokenKind::Identifier: return t.token_type.text;
        default: return std::string(written_form(t.kind()));
    }
}

inline std::string dump(const stmt::Block& b) {
    std::string out = "{";
    // Statements are separated by single spaces, and an empty block prints "{}".
    for (size_t i = 0; i < b.stmts.size(); ++i) out += (i ? " " : "") + dump(b.stmts[i]);
    return out + "}";
}

inline std::string dump(const ZellExpr& e) {
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            // Binary and logical nodes share one prefix form, with the operator token written
            // first.
            if constexpr (std::is_same_v<T, expr::Binary> || std::is_same_v<T, expr::Logical>)
                return "(" + literal(n.op) + " " + dump(*n.left) + " " + dump(*n.right) + ")";
            else if constexpr (std::is_same_v<T, expr::Unary>) return "(" + literal(n.op) + " " + dump(*n.right) + ")";
            else if constexpr (std::is_same_v<T, expr::Literal>) return literal(n.value);
            else if constexpr (std::is_same_v<T, expr::Grouping>) return "(group " + dump(*n.expr) + ")";
            else if constexpr (std::is_same_v<T, expr::Named>) return literal(n.name);
            else if constexpr (std::is_same_v<T, expr::Assign>) return "(= " + dump(*n.name) + " " + dump(*n.value) + ")";
            else {
                // Every alternative not tested above lands here, and the code reads `call` and
                // `args`. Any other variant type lacking those members would fail to compile.
                std::string out = "(call " + dump(*n.call);
                for (const ZellExpr& a : n.args) out += " " + dump(a);
                return out + ")";
            }
        },
        e.node);
}

inline std::string dump(const ZellStmt& s) {
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            // Only the expression statement gets a trailing ";", which is why "x;" ends in ";"
            // while "(return)" does not.
            if constexpr (std::is_same_v<T, stmt::Expr>) return dump(*n.expr) + ";";
            else if constexpr (std::is_same_v<T, stmt::Var>)
                return "(var " + literal(n.name) + (n.initializer ? " " + dump(*n.initializer) : "") + ")";
            else if constexpr (std::is_same_v<T, stmt::Block>) return dump(n);
            else if constexpr (std::is_same_v<T, stmt::If>)
                return "(if " + dump(*n.condition) + " " + dump(*n.then_branch) +
                       (n.else_branch ? " " + dump(*n.else_branch) : "") + ")";
            else if constexpr (std::is_same_v<T, stmt::While>) return "(while " + dump(*n.condition) + " " + dump(*n.body) + ")";
            else if constexpr (std::is_same_v<T, stmt::Function>) {
                std::string out = "(fun " + literal(n.name) + " (";
                for (size_t i = 0; i < n.params.size(); ++i) {
                    const ZellParam& p = n.params[i];
                    out += i ? " " : "";
                    // A parameter with a default value is wrapped as "(name value)", and a bare
                    // parameter is just its name.
                    out += p.default_value ? "(" + literal(p.name) + " " + dump(*p.default_value) + ")" : literal(p.name);
                }
                out += ") " + dump(n.body);
                // The resolve block is optional and, when present, follows the body.
                if (n.resolve) out += " " + dump(*n.resolve);
                return out + ")";
            } else if constexpr (std::is_same_v<T, stmt::Return>) return n.value ? "(return " + dump(*n.value) + ")" : "(return)";
            else if constexpr (std::is_same_v<T, stmt::Simultaneous>) return "(sim " + dump(n.body) + ")";
            else return "(free " + dump(*n.stmt) + ")";
        },
        s.node);
}

inline std::string dump(const std::vector<ZellStmt>& stmts) {
    std::string out;
    // An empty program dumps as "", matching the grammar cases for empty and comment-only sources.
    for (size_t i = 0; i < stmts.size(); ++i) out += (i ? " " : "") + dump(stmts[i]);
    return out;
}

inline std::string dump(const Diagnostic& d) {
    std::string out = d.message;
    // The span and label text are appended only when a label exists, giving "message @start..end
    // 'label'".
    if (d.label)
        out += " @" + std::to_string(d.label->start) + ".." + std::to_string(d.label->end) + " '" + d.label->message + "'";
    return out;
}

}  // namespace zell::testing
