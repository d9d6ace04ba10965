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

#include "anvil/compiler/front_end/ast.hpp"
#include "anvil/compiler/front_end/parse_error.hpp"
#include "anvil/compiler/front_end/token.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

struct ParseSettings {
    bool mandatory_semicolons = false;
    bool allow_new = true;
    bool allow_accessors = true;
};

// Parses a whole chunk. The tokens are consumed.
Result<ast::Block, ParseError> parse_tokens(ParseSettings settings, std::vector<Token> tokens);

// The deepest the parser recurses. It counts the calls that each stand for one level of the tree
// being built (a statement, an expression, a prefix or binary operator), so input is refused
// before it can exhaust the native stack, and at the same depth in every build.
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
    // The parser recurses once per nesting level, so the functions on the recursive paths keep
    // their frames small: each form is parsed by its own out-of-line helper and the dispatchers
    // hold little more than one result.
#define ANVIL_PARSER_HELPER [[gnu::noinline]]
    ANVIL_PARSER_HELPER R<ast::Statement> parse_block_statement();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_enum_statement();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_declaration_statement(TokenKind keyword);
    ANVIL_PARSER_HELPER R<ast::Statement> parse_global_var();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_if();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_loop();  // repeat, while, with
    ANVIL_PARSER_HELPER R<ast::Statement> parse_return();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_throw();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_try();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_expression_statement();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_for();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_switch();
    ANVIL_PARSER_HELPER R<void> parse_switch_arm(std::vector<ast::SwitchCase>& cases,
                                                 std::optional<ast::Block>& default_case);
    // An omitted `for` initializer or step (an empty statement at `stop`) or the statement.
    ANVIL_PARSER_HELPER R<ast::Statement> parse_for_clause(TokenKind stop);
    ANVIL_PARSER_HELPER R<ast::Expression> parse_for_condition();
    ANVIL_PARSER_HELPER R<ast::Statement> parse_function_declaration();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_ternary(ast::Expression condition);
    ANVIL_PARSER_HELPER R<ast::Expression> parse_prefix();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_binary_chain(ast::Expression left, uint8_t min_precedence);
    ANVIL_PARSER_HELPER R<ast::Expression> parse_primary();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_suffixes(ast::Expression base);
    ANVIL_PARSER_HELPER R<void> parse_call_suffix(ast::Expression& base);
    ANVIL_PARSER_HELPER R<void> parse_index_suffix(ast::Expression& base);
    ANVIL_PARSER_HELPER R<void> parse_field_suffix(ast::Expression& base);
    ANVIL_PARSER_HELPER R<void> parse_postfix_suffix(ast::Expression& base);
    ANVIL_PARSER_HELPER R<ast::Expression> parse_group();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_argument();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_number(const Peeked& token);
    ANVIL_PARSER_HELPER R<ast::Expression> parse_function_expression();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_new();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_array();
    ANVIL_PARSER_HELPER R<ast::Expression> parse_object();
    ANVIL_PARSER_HELPER R<std::pair<std::vector<ast::Expression>, Span>> parse_arguments();
    // Parameters, parent clause, `constructor` and body of a function whose `function` keyword
    // (and name, for a declaration) were taken; `start` is the keyword's span.
    ANVIL_PARSER_HELPER R<ast::Function> parse_function_tail(Span start);
#undef ANVIL_PARSER_HELPER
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
