/*
 * Turns zell source text into a list of statements by recursive descent. `parse_source` builds a
 * fresh `Parser`, whose `parse_program` calls `parse_declaration` until the look-ahead slot
 * reports the end of the tokens. Every rule reads tokens through a one-token slot (`peek`, `take`,
 * `match_token`, `expect_token`) that pulls from the lexer only on demand. A failing rule stores
 * its message and span in `diagnostic_` through the error helpers and returns an empty `Failed`,
 * which `ANVIL_TRY` passes up until `parse_program` moves the stored diagnostic out. The shared
 * `depth_` counter, raised by `ZELL_NEST` and by the "and"/"or" chain, caps the recursion at
 * `kMaxNestingDepth`.
 */
#include "zell/parser.hpp"

#include <string>
#include <utility>

namespace zell {

namespace {

// Shared message texts: `end_of_file` uses the first, and `unexpected_token` uses the second as
// the message and the third as the label.
constexpr std::string_view kMoreTokens = "Reached the end of the file while still expecting more tokens";
constexpr std::string_view kUnexpectedToken = "Unexpected token";
constexpr std::string_view kNotValidHere = "this token is not valid in this poisition";

}  // namespace

// Counts one nesting level until the enclosing block ends; beyond the limit the rule fails at the
// next token instead.
#define ZELL_NEST()                       \
    if (!may_enter()) return too_deep();  \
    anvil::NestingScope zell_nesting_(depth_)

// A new parser per call, so the look-ahead slot, the depth and the diagnostic all start empty.
anvil::Result<std::vector<ZellStmt>, Diagnostic> parse_source(std::string_view text) {
    Parser parser(text);
    return parser.parse_program();
}

// Empty or comment-only text gives an empty vector, because the first `peek` already returns null.
anvil::Result<std::vector<ZellStmt>, Diagnostic> Parser::parse_program() {
    std::vector<ZellStmt> stmts;
    while (peek()) {
        auto stmt = parse_declaration();
        // Everything built so far is released with `stmts`.
        if (!stmt) return anvil::unexpected(std::move(diagnostic_));
        stmts.push_back(std::move(*stmt));
    }
    return stmts;
}

// ---- Token slot ----

const ZellToken* Parser::peek() {
    // The slot stays filled until `take` clears `peeked_`, even when it holds the end, so repeated
    // peeks ask the lexer at most once per token.
    if (!peeked_) {
        next_ = lexer_.next_token();
        peeked_ = true;
    }
    // The pointer refers into `next_` and stays valid only until the next `take`.
    return next_ ? &*next_ : nullptr;
}

std::optional<ZellToken> Parser::take() {
    // Filling the slot first lets `take` work without a prior `peek`; the moved-from `next_` is
    // never read, since the cleared flag forces a refill.
    peek();
    peeked_ = false;
    return std::move(next_);
}

std::optional<ZellToken> Parser::match_token(TokenKind kind) {
    const ZellToken* next = peek();
    // A token of another kind is left in the slot, so the caller's next rule sees it.
    if (!next || next->kind() != kind) return std::nullopt;
    return take();
}

Parser::R<ZellToken> Parser::expect_token(TokenKind kind) {
    // The token is consumed even when it is the wrong kind; because the first failure ends the
    // parse, nothing reads past it.
    std::optional<ZellToken> token = take();
    if (!token) return fail("Reached the end of the file while still expecting a " + std::string(written_form(kind)));
    if (token->kind() != kind) return unexpected_token(*token);
    return std::move(*token);
}

Parser::R<ZellToken> Parser::parse_identifier() {
    std::optional<ZellToken> token = take();
    // At the end of input the diagnostic has no position; a wrong token is labelled with an empty
    // label.
    if (!token) return fail("Unexpected end of file when searching for function name");
    if (token->kind() != TokenKind::Identifier) return fail_at(*token, "Expected identifier", "");
    return std::move(*token);
}

// ---- Statements ----

Parser::R<ZellStmt> Parser::parse_declaration() {
    // Every statement counts a level, including each one nested in a block, a body or a branch:
    // 256 nested braces fit exactly, and a 257th fails.
    ZELL_NEST();
    const ZellToken* next = peek();
    // This is reached when a nested statement is missing at the end, as in `while x`.
    if (!next) return end_of_file();
    switch (next->kind()) {
        // The "{" is left in the slot because `parse_block` expects it itself.
        case TokenKind::LeftBrace: return ZellStmt{ANVIL_TRY(parse_block())};
        case TokenKind::If: return parse_if();
        case TokenKind::While: {
            take();
            // The condition needs no parentheses, and the body is any single statement.
            ExprBox condition = ANVIL_TRY(parse_expression());
            ZellStmt body = ANVIL_TRY(parse_declaration());
            return ZellStmt{stmt::While{std::move(condition), std::make_unique<ZellStmt>(std::move(body))}};
        }
        case TokenKind::Return: {
            take();
            ExprBox value;
            // A value is parsed unless ";" follows; at the end of input the expression attempt
            // reports the end of file.
            if (const ZellToken* after = peek(); !after || after->kind() != TokenKind::SemiColon)
                value = ANVIL_TRY(parse_expression());
            ANVIL_TRY(expect_token(TokenKind::SemiColon));
            return ZellStmt{stmt::Return{std::move(value)}};
        }
        case TokenKind::Simultaneous: {
            take();
            // "sim" must be followed by a block, and `parse_block` rejects anything else.
            return ZellStmt{stmt::Simultaneous{ANVIL_TRY(parse_block())}};
        }
        case TokenKind::Free: {
            take();
            ZellStmt inner = ANVIL_TRY(parse_declaration());
            return ZellStmt{stmt::Free{std::make_unique<ZellStmt>(std::move(inner))}};
        }
        case TokenKind::Fun: return parse_function();
        case TokenKind::Var: return parse_var();
        default: {
            // Any other token starts an expression statement, so `x = 1` without ";" fails with
            // `expect_token`'s end-of-file message.
            ExprBox expr = ANVIL_TRY(parse_expression());
            ANVIL_TRY(expect_token(TokenKind::SemiColon));
            return ZellStmt{stmt::Expr{std::move(expr)}};
        }
    }
}

// The block adds no level of its own; each statement inside it counts through `parse_declaration`.
// An unclosed block fails at the end of input.
Parser::R<stmt::Block> Parser::parse_block() {
    ANVIL_TRY(expect_token(TokenKind::LeftBrace));
    stmt::Block block;
    for (;;) {
        const ZellToken* next = peek();
        if (!next) return end_of_file();
        if (next->kind() == TokenKind::RightBrace) {
            take();
            return block;
        }
        block.stmts.push_back(ANVIL_TRY(parse_declaration()));
    }
}

Parser::R<ZellStmt> Parser::parse_if() {
    take();
    // No parentheses are needed around the condition; an "else" belongs to the nearest open "if",
    // since the inner "if" takes it first.
    ExprBox condition = ANVIL_TRY(parse_expression());
    ZellStmt then_branch = ANVIL_TRY(parse_declaration());
    StmtBox else_branch;
    // Each "else if" is a nested `If` in `else_branch` and costs one statement level.
    if (match_token(TokenKind::Else)) else_branch = std::make_unique<ZellStmt>(ANVIL_TRY(parse_declaration()));
    return ZellStmt{stmt::If{std::move(condition), std::make_unique<ZellStmt>(std::move(then_branch)),
                             std::move(else_branch)}};
}

Parser::R<ZellStmt> Parser::parse_var() {
    take();
    // The name is taken unconditionally: a keyword in its place is reported by `unexpected_token`,
    // and the end of input by `end_of_file`. `var x;` leaves the initializer empty.
    std::optional<ZellToken> name = take();
    if (!name) return end_of_file();
    if (name->kind() != TokenKind::Identifier) return unexpected_token(*name);
    ExprBox initializer;
    if (match_token(TokenKind::Equal)) initializer = ANVIL_TRY(parse_expression());
    ANVIL_TRY(expect_token(TokenKind::SemiColon));
    return ZellStmt{stmt::Var{std::move(*name), std::move(initializer)}};
}

Parser::R<ZellStmt> Parser::parse_function() {
    take();
    stmt::Function function;
    function.name = ANVIL_TRY(parse_identifier());
    ANVIL_TRY(expect_token(TokenKind::LeftParen));
    // A comma may follow the last parameter.
    for (;;) {
        // This check comes first, so `()` and a trailing comma such as `(a,)` both close the list.
        if (match_token(TokenKind::RightParen)) break;
        ZellParam param{ANVIL_TRY(parse_identifier()), nullptr};
        if (match_token(TokenKind::Equal)) param.default_value = ANVIL_TRY(parse_expression());
        function.params.push_back(std::move(param));
        if (match_token(TokenKind::Comma)) continue;
        // When neither "," nor ")" follows a parameter, `expect_token` consumes and reports the
        // token found there.
        ANVIL_TRY(expect_token(TokenKind::RightParen));
        break;
    }
    function.body = ANVIL_TRY(parse_block());
    // An optional "resolve" block may follow the body.
    if (match_token(TokenKind::Resolve)) function.resolve = ANVIL_TRY(parse_block());
    return ZellStmt{std::move(function)};
}

// ---- Expressions ----

Parser::R<ExprBox> Parser::parse_expression() {
    // Every expression counts a level, including each grouping, argument and assigned value: 254
    // nested parentheses reach 256 (statement 1, outer expression 1, and 254 more).
    ZELL_NEST();
    ExprBox left = ANVIL_TRY(parse_equality());
    {
        // Each "and"/"or" wraps everything before it, so every operand counts one level; the
        // levels end with the chain.
        struct ChainLevels {
            uint32_t& depth;
            uint32_t added = 0;
            // Runs on normal exit and on each early `ANVIL_TRY` return, giving back every level
            // the chain added.
            ~ChainLevels() { depth -= added; }
        } chain{depth_};
        // All "and"s are gathered before any "or", so in `a or b and c;` the "and" is left over
        // and fails where ";" is expected.
        for (TokenKind kind : {TokenKind::And, TokenKind::Or}) {
            while (std::optional<ZellToken> op = match_token(kind)) {
                // The check comes before each operand: `x` followed by 254 ` and x` reaches 256,
                // and one more fails.
                if (!may_enter()) return too_deep();
                ++depth_;
                ++chain.added;
                ExprBox right = ANVIL_TRY(parse_equality());
                // The chain nests to the left: `a and b and c` becomes `(a and b) and c`.
                left = make_expr(expr::Logical{std::move(left), std::move(*op), std::move(right)});
            }
        }
    }
    // The chain's levels have already been released here, so the assigned value starts from this
    // expression's own level.
    if (!match_token(TokenKind::Equal)) return left;
    // Right recursion makes `a = b = c` into `a = (b = c)`.
    ExprBox value = ANVIL_TRY(parse_expression());
    // Only a bare name qualifies, so `(x) = 1` is rejected because it is a `Grouping`; this
    // diagnostic carries no position.
    if (!std::holds_alternative<expr::Named>(left->node)) return fail("Invalid assignment target");
    return make_expr(expr::Assign{std::move(left), std::move(value)});
}

namespace {

// The next token's kind when it is one of `kinds`.
template <std::size_t N>
bool is_one_of(const ZellToken* token, const TokenKind (&kinds)[N]) {
    // A null token, meaning the end of input, matches no kind.
    if (!token) return false;
    for (TokenKind kind : kinds)
        if (token->kind() == kind) return true;
    return false;
}

}  // namespace

Parser::R<ExprBox> Parser::parse_equality() {
    ExprBox left = ANVIL_TRY(parse_comparison());
    // At most one operator is taken, so `a == b == c` returns after `a == b` and leaves the second
    // "==" to the caller.
    if (!is_one_of(peek(), {TokenKind::BangEqual, TokenKind::DoubleEqual})) return left;
    // `take` hands back the token `peek` just returned, so the optional is engaged.
    ZellToken op = std::move(*take());
    ExprBox right = ANVIL_TRY(parse_comparison());
    return make_expr(expr::Binary{std::move(left), std::move(op), std::move(right)});
}

Parser::R<ExprBox> Parser::parse_comparison() {
    ExprBox left = ANVIL_TRY(parse_term());
    // Like equality, `x < 2 < 3` stops before the second "<".
    if (!is_one_of(peek(), {TokenKind::Greater, TokenKind::GreaterEqual, TokenKind::Less, TokenKind::LessEqual}))
        return left;
    ZellToken op = std::move(*take());
    ExprBox right = ANVIL_TRY(parse_term());
    return make_expr(expr::Binary{std::move(left), std::move(op), std::move(right)});
}

Parser::R<ExprBox> Parser::parse_term() {
    ExprBox left = ANVIL_TRY(parse_factor());
    if (!is_one_of(peek(), {TokenKind::Plus, TokenKind::Minus})) return left;
    ZellToken op = std::move(*take());
    // The right operand is a whole term: a - b - c is a - (b - c).
    ZELL_NEST();
    ExprBox right = ANVIL_TRY(parse_term());
    return make_expr(expr::Binary{std::move(left), std::move(op), std::move(right)});
}

Parser::R<ExprBox> Parser::parse_factor() {
    ExprBox left = ANVIL_TRY(parse_unary());
    if (!is_one_of(peek(), {TokenKind::Slash, TokenKind::Star, TokenKind::Percent})) return left;
    ZellToken op = std::move(*take());
    // The right operand is a whole factor: a / b % c is a / (b % c).
    ZELL_NEST();
    // Each right operand costs a level, as in `parse_term`.
    ExprBox right = ANVIL_TRY(parse_factor());
    return make_expr(expr::Binary{std::move(left), std::move(op), std::move(right)});
}

Parser::R<ExprBox> Parser::parse_unary() {
    if (!is_one_of(peek(), {TokenKind::Bang, TokenKind::Minus})) return parse_call();
    ZellToken op = std::move(*take());
    // Each prefix operator costs a level: 254 "-" before `x` reach 256.
    ZELL_NEST();
    ExprBox right = ANVIL_TRY(parse_unary());
    return make_expr(expr::Unary{std::move(op), std::move(right)});
}

Parser::R<ExprBox> Parser::parse_call() {
    // The token is consumed before its kind is checked, so an invalid primary is reported at its
    // own span.
    std::optional<ZellToken> token = take();
    if (!token) return end_of_file();
    ExprBox primary;
    switch (token->kind()) {
        case TokenKind::Number:
            // A number spelled with non-ASCII numeric characters has no decimal value.
            if (!token->token_type.number_is_decimal) return unexpected_token(*token);
            [[fallthrough]];
        case TokenKind::True:
        case TokenKind::False:
        // The literal keeps the whole token, including any value the lexer gave it.
        case TokenKind::String: primary = make_expr(expr::Literal{std::move(*token)}); break;
        case TokenKind::Identifier: primary = make_expr(expr::Named{std::move(*token)}); break;
        case TokenKind::LeftParen: {
            // The inner expression's own `ZELL_NEST` counts the grouping.
            ExprBox inner = ANVIL_TRY(parse_expression());
            ANVIL_TRY(expect_token(TokenKind::RightParen));
            primary = make_expr(expr::Grouping{std::move(inner)});
            break;
        }
        default: return unexpected_token(*token);
    }
    // One argument list at most: f(1)(2) leaves the second "(" to the caller.
    if (!match_token(TokenKind::LeftParen)) return primary;
    // The "(" is already consumed when `parse_arguments` starts.
    return parse_arguments(std::move(primary));
}

Parser::R<ExprBox> Parser::parse_arguments(ExprBox callee) {
    expr::Call call{std::move(callee), {}};
    // A comma may follow the last argument.
    for (;;) {
        if (match_token(TokenKind::RightParen)) break;
        // Arguments are stored by value, so each parsed box is emptied into the vector.
        call.args.push_back(std::move(*ANVIL_TRY(parse_expression())));
        if (match_token(TokenKind::Comma)) continue;
        ANVIL_TRY(expect_token(TokenKind::RightParen));
        break;
    }
    return make_expr(std::move(call));
}

// ---- Errors ----

anvil::Unexpected<Parser::Failed> Parser::fail(std::string message) {
    // A later call overwrites this. Failures return at once, so the stored diagnostic is that of
    // the first error, with no label and no position.
    diagnostic_ = Diagnostic{std::move(message), std::nullopt};
    return anvil::unexpected(Failed{});
}

anvil::Unexpected<Parser::Failed> Parser::fail_at(const ZellToken& token, std::string message, std::string label) {
    diagnostic_ = Diagnostic{std::move(message), DiagnosticLabel{token.start, token.end, std::move(label)}};
    return anvil::unexpected(Failed{});
}

anvil::Unexpected<Parser::Failed> Parser::unexpected_token(const ZellToken& token) {
    return fail_at(token, std::string(kUnexpectedToken), std::string(kNotValidHere));
}

anvil::Unexpected<Parser::Failed> Parser::end_of_file() { return fail(std::string(kMoreTokens)); }

anvil::Unexpected<Parser::Failed> Parser::too_deep() {
    const std::string label = "the nesting limit is " + std::to_string(kMaxNestingDepth);
    // The label goes on the token that would have opened the level, for example "the nesting limit
    // is 256". At the end of input there is no label.
    if (const ZellToken* next = peek()) return fail_at(*next, "Nesting too deep", label);
    return fail("Nesting too deep");
}

}  // namespace zell
