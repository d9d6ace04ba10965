#pragma once
// The parser: one chunk's tokens (after macro expansion) to its syntax tree. Recursive descent
// with one token of look-ahead and no backtracking; precedence climbing for binary operators.
// Line breaks only matter to the postfix `++`/`--` rule; `;` between statements is optional
// unless the settings make it mandatory.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/compiler/ast.hpp"
#include "anvil/compiler/parse_error.hpp"
#include "anvil/compiler/token.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

struct ParseSettings {
    bool mandatory_semicolons = false;
    bool allow_new = true;
    bool allow_accessors = true;
};

// Parses a whole chunk. The tokens are consumed.
Result<ast::Block, ParseError> parse_tokens(ParseSettings settings, std::vector<Token> tokens);

// The deepest the parser recurses, in statements and expressions (it also keeps every tree it
// builds within `ast::kMaxTreeHeight`).
inline constexpr uint32_t kMaxParseDepth = ast::kMaxTreeHeight;

class Parser {
public:
    Parser(ParseSettings settings, std::vector<Token> tokens);

    template <class T>
    using R = Result<T, ParseError>;

    // One look-ahead entry: a token with whether a line break stood directly before it.
    struct Peeked {
        TokenKind kind;
        vm::String* payload;
        Span span;
        bool newline_before;
    };

    // Token stream.
    const Peeked& peek();
    Peeked next();
    // When the next token has `kind`: an empty span at its start. Nothing is taken.
    std::optional<Span> peek_is(TokenKind kind);
    R<Span> expect(TokenKind kind);
    R<std::pair<ast::Name, Span>> expect_identifier();

    // Statements.
    R<ast::Block> parse_chunk();
    R<ast::Statement> parse_statement();
    // The statement and whether it ended itself (a `}`-terminated form, to which the `;` rule
    // does not apply).
    R<std::pair<ast::Statement, bool>> parse_statement_body();
    R<ast::Block> parse_block_body();
    R<ast::Block> parse_case_body();

    // Expressions.
    R<ast::Expression> parse_expression();
    R<ast::Expression> parse_binary(uint8_t min_precedence);
    R<ast::Expression> parse_suffixed();
    R<std::pair<std::vector<ast::Parameter>, Span>> parse_parameters();
    R<std::pair<std::vector<ast::Declaration>, Span>> parse_enum_variants();
    R<std::pair<std::vector<ast::Declaration>, Span>> parse_declarations(TokenKind keyword);

private:
    R<ast::Statement> parse_expression_statement();
    R<ast::Statement> parse_for();
    R<ast::Statement> parse_switch();
    R<ast::Statement> parse_function_declaration();
    R<ast::Expression> parse_primary_literal();
    R<ast::Expression> parse_number(const Peeked& token);
    R<ast::Expression> parse_function_expression();
    R<ast::Expression> parse_new();
    R<ast::Expression> parse_array();
    R<ast::Expression> parse_object();
    R<std::pair<std::vector<ast::Expression>, Span>> parse_arguments();
    // Parameters, parent clause, `constructor` and body of a function whose `function` keyword
    // (and name, for a declaration) were taken; `start` is the keyword's span.
    R<ast::Function> parse_function_tail(Span start);
    template <class Element>
    R<Span> parse_list(TokenKind open, TokenKind close, std::string_view expected, Element element);

    // Error helpers.
    ParseError wrong_token(const Peeked& found, std::string_view expected) const;
    Unexpected<ParseError> too_deep(Span span) const;
    // Fails when a freshly built node is taller than the tree may grow.
    R<void> check_height(uint32_t height, Span span) const;

    std::vector<Token> tokens_;
    size_t cursor_ = 0;
    Peeked peeked_{};
    bool has_peeked_ = false;
    Span end_span_;
    ParseSettings settings_;
    uint32_t depth_ = 0;

};

// Converts an expression into an assignable place; the expression is consumed.
Result<ast::MutableExpression, ParseError> into_mutable_expression(ast::Expression expression);

}  // namespace anvil::compiler
