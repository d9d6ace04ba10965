#pragma once
// The zell parser: recursive descent with one token of look-ahead over a lazy lexer. The first
// syntax error ends the parse; there is no recovery.
//
// The grammar's levels differ in how they repeat, and that is part of the language: "+ -" and
// "/ * %" group to the right, comparisons and equalities do not chain, every "and" of an
// expression comes before every "or", and "=" groups to the right.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "anvil/util/nesting_scope.hpp"
#include "anvil/util/result.hpp"
#include "zell/diagnostic.hpp"
#include "zell/lexer.hpp"
#include "zell/syntax_tree.hpp"

namespace zell {

// How deep statements and expressions may nest. Every nested statement, every expression, every
// operand of a "+ - / * %" chain, every prefix operator and every "and"/"or" operand counts one
// level, so the tree's height, and with it every recursive walk of it, stays bounded.
inline constexpr uint32_t kMaxNestingDepth = 256;

// Parses a whole source: the top-level statements, or the first syntax error.
anvil::Result<std::vector<ZellStmt>, Diagnostic> parse_source(std::string_view text);

// Parses a whole source; `file_name` names it in the diagnostic. A syntax error is fatal: its
// diagnostic goes to the standard error stream (coloured only on a terminal without NO_COLOR),
// and the process ends at once with exit code 1, from whichever thread is parsing: no exit
// handlers or static destructors run while other threads may still be loading.
std::vector<ZellStmt> parse(std::string_view text, std::string_view file_name);

// The diagnostic as `parse` shows it: severity and message, then for a labelled diagnostic the
// file name, line and column (in characters) and the source line with the token underlined.
std::string render_diagnostic(const Diagnostic& diagnostic, std::string_view text, std::string_view file_name,
                              bool colour);

class Parser {
public:
    explicit Parser(std::string_view text) : lexer_(text) {}

    // Declarations until the lexer has no more tokens.
    anvil::Result<std::vector<ZellStmt>, Diagnostic> parse_program();

private:
    // The error of a rule; the diagnostic itself waits in `diagnostic_`, so failing frames stay small.
    struct Failed {};
    template <class T>
    using R = anvil::Result<T, Failed>;

    // Token slot.
    const ZellToken* peek();
    std::optional<ZellToken> take();
    std::optional<ZellToken> match_token(TokenKind kind);
    R<ZellToken> expect_token(TokenKind kind);
    R<ZellToken> parse_identifier();

    // Statements.
    R<ZellStmt> parse_declaration();
    R<stmt::Block> parse_block();
    R<ZellStmt> parse_if();
    R<ZellStmt> parse_var();
    R<ZellStmt> parse_function();

    // Expressions, loosest first.
    R<ExprBox> parse_expression();
    R<ExprBox> parse_equality();
    R<ExprBox> parse_comparison();
    R<ExprBox> parse_term();
    R<ExprBox> parse_factor();
    R<ExprBox> parse_unary();
    R<ExprBox> parse_call();
    R<ExprBox> parse_arguments(ExprBox callee);

    // Errors: each stores the diagnostic and returns the failure.
    anvil::Unexpected<Failed> fail(std::string message);
    anvil::Unexpected<Failed> fail_at(const ZellToken& token, std::string message, std::string label);
    anvil::Unexpected<Failed> unexpected_token(const ZellToken& token);
    anvil::Unexpected<Failed> end_of_file();
    anvil::Unexpected<Failed> too_deep();

    // Whether one more nesting level fits within the limit.
    bool may_enter() const { return depth_ < kMaxNestingDepth; }

    Lexer lexer_;
    // The look-ahead slot: empty, the next token, or the end of the tokens.
    std::optional<ZellToken> next_;
    bool peeked_ = false;
    uint32_t depth_ = 0;
    Diagnostic diagnostic_;
};

}  // namespace zell
