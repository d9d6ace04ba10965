/*
 * Turns one chunk's tokens into a block of statements by recursive descent, with expressions read
 * through parse_expression. Every read goes through peek and next, which buffer a single token,
 * skip line-break tokens and record whether one came before the returned token.
 * parse_statement_body chooses a form by its first token and decides whether the form ended on its
 * own or is subject to the semicolon rule. Each node's span joins its first and last tokens, and
 * trees taller than kMaxTreeHeight fail with TooDeep. Errors pass upward unchanged through
 * ANVIL_TRY, except where parse_expression_statement rewrites the expected text.
 */
#include "anvil/compiler/front_end/parser.hpp"

#include "anvil/compiler/front_end/parser_nesting.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler {

using namespace ast;

Result<Block, ParseError> parse_tokens(ParseSettings settings, std::vector<Token> tokens) {
    Parser parser(settings, std::move(tokens));
    return parser.parse_chunk();
}

// end_span_ starts null; peek replaces it once it reads an Eof token, and end-of-input errors use
// that span.
Parser::Parser(ParseSettings settings, std::vector<Token> tokens)
    : tokens_(std::move(tokens)), end_span_(Span::null()), settings_(settings) {}

// ---- token stream ----

const Parser::Peeked& Parser::peek() {
    // Repeated peeks return the buffered token without moving the cursor; only next clears the
    // buffer.
    if (has_peeked_) return peeked_;
    bool newline = false;
    for (;;) {
        // Running out of tokens counts as Eof even without an Eof token. The cursor stays at the
        // end, so later peeks keep yielding Eof with the last recorded end span.
        if (cursor_ == tokens_.size()) {
            peeked_ = Peeked{TokenKind::Eof, nullptr, end_span_, newline};
            break;
        }
        const Token& t = tokens_[cursor_++];
        // Line breaks never reach the grammar; they only set the flag on the next real token, e.g.
        // `a`, newline, `b` gives `b` with newline true.
        if (t.kind == TokenKind::Newline) {
            newline = true;
            continue;
        }
        if (t.kind == TokenKind::Eof) end_span_ = t.span;
        peeked_ = Peeked{t.kind, t.payload, t.span, newline};
        break;
    }
    has_peeked_ = true;
    return peeked_;
}

Parser::Peeked Parser::next() {
    // Fills the buffer if it is empty, then marks it consumed; the returned copy stays valid after
    // later peeks.
    peek();
    has_peeked_ = false;
    return peeked_;
}

std::optional<Span> Parser::peek_is(TokenKind kind) {
    const Peeked& t = peek();
    if (t.kind != kind) return std::nullopt;
    // Does not consume the token; the empty span at its start gives an omitted clause a position.
    return Span(t.span.start, t.span.start);
}

ParseError Parser::wrong_token(const Peeked& found, std::string_view expected) const {
    // At end of input the error uses the end span and carries no found text.
    if (found.kind == TokenKind::Eof) return ParseError{ParseErrorKind::EndOfStream, end_span_, {}, expected};
    return ParseError{ParseErrorKind::Unexpected, found.span, token_display(found.kind), expected};
}

Result<Span, ParseError> Parser::expect(TokenKind kind) {
    Peeked t = next();
    if (t.kind == kind) return t.span;
    return unexpected(wrong_token(t, token_display(kind)));
}

Result<std::pair<Name, Span>, ParseError> Parser::expect_identifier() {
    Peeked t = next();
    if (t.kind == TokenKind::Identifier) return std::pair<Name, Span>(t.payload, t.span);
    return unexpected(wrong_token(t, token_display(TokenKind::Identifier)));
}

Unexpected<ParseError> Parser::too_deep(Span span) const {
    return unexpected(ParseError{ParseErrorKind::TooDeep, span, {}, {}});
}

// A height equal to kMaxTreeHeight is allowed; only greater heights fail.
Result<void, ParseError> Parser::check_height(uint32_t height, Span span) const {
    if (height > kMaxTreeHeight) return too_deep(span);
    return {};
}

// ---- statements ----

Result<Block, ParseError> Parser::parse_chunk() {
    // The block span starts null and is combined with each statement's span in turn.
    Block block{{}, Span::null()};
    for (;;) {
        TokenKind kind = peek().kind;
        // Stray semicolons between statements are dropped and add nothing to the block.
        if (kind == TokenKind::Semicolon) {
            next();
            continue;
        }
        if (kind == TokenKind::Eof) break;
        Statement s = ANVIL_TRY(parse_statement());
        block.span = block.span.combine(s.span());
        block.statements.push_back(std::move(s));
    }
    return block;
}

Result<Statement, ParseError> Parser::parse_statement() {
    // A lone `;` is kept as an Empty statement with the semicolon's span.
    if (peek().kind == TokenKind::Semicolon) return Statement(stmt::Empty{next().span});
    auto [statement, ended] = ANVIL_TRY(parse_statement_body());
    // Forms that end on their own skip the semicolon rule entirely.
    if (ended) return std::move(statement);
    // With mandatory semicolons a missing `;` is an error; otherwise one following `;` is consumed
    // if present.
    if (settings_.mandatory_semicolons) {
        ANVIL_TRY(expect(TokenKind::Semicolon));
    } else if (peek().kind == TokenKind::Semicolon) {
        next();
    }
    return std::move(statement);
}

namespace {

// Stops before `}` without consuming it, because the caller expects it; case bodies also stop
// before the next `case` or `default` so the following arm starts there.
Result<Block, ParseError> block_until(Parser& p, bool case_body) {
    Block block{{}, Span::null()};
    for (;;) {
        TokenKind kind = p.peek().kind;
        if (kind == TokenKind::Semicolon) {
            p.next();
            continue;
        }
        if (kind == TokenKind::RightBrace) break;
        if (case_body && (kind == TokenKind::Case || kind == TokenKind::Default)) break;
        Statement s = ANVIL_TRY(p.parse_statement());
        block.span = block.span.combine(s.span());
        block.statements.push_back(std::move(s));
    }
    return block;
}

}  // namespace

Result<Block, ParseError> Parser::parse_block_body() { return block_until(*this, false); }

Result<Block, ParseError> Parser::parse_case_body() { return block_until(*this, true); }

Result<std::pair<Statement, bool>, ParseError> Parser::parse_statement_body() {
    ANVIL_PARSER_NEST(*this);
    // Forms that end in `}` or in an inner statement are not followed by the `;` rule.
    bool ended = true;
    // The first switch lists the self-ending forms, for which ended stays true.
    Result<Statement, ParseError> s = [&]() -> Result<Statement, ParseError> {
        switch (peek().kind) {
        case TokenKind::LeftBrace: return parse_block_statement();
        case TokenKind::Enum: return parse_enum_statement();
        case TokenKind::Function: return parse_function_declaration();
        case TokenKind::Switch: return parse_switch();
        case TokenKind::If: return parse_if();
        case TokenKind::For: return parse_for();
        case TokenKind::Repeat:
        case TokenKind::While:
        case TokenKind::With: return parse_loop();
        case TokenKind::Try: return parse_try();
        default: break;
        }
        // Every form from here on is subject to the semicolon rule.
        ended = false;
        switch (peek().kind) {
        case TokenKind::Var: return parse_declaration_statement(TokenKind::Var);
        case TokenKind::Static: return parse_declaration_statement(TokenKind::Static);
        case TokenKind::GlobalVar: return parse_global_var();
        case TokenKind::Break: return Statement(stmt::Break{next().span});
        case TokenKind::Continue: return Statement(stmt::Continue{next().span});
        case TokenKind::Return: return parse_return();
        // `exit` parses as a Return with no value.
        case TokenKind::Exit: return Statement(stmt::Return{{}, next().span});
        case TokenKind::Throw: return parse_throw();
        default: return parse_expression_statement();
        }
    }();
    if (!s) return unexpected(std::move(s).error());
    // Checks the finished statement as a whole, whichever form produced it.
    if (s->height() > kMaxTreeHeight) return too_deep(s->span());
    return std::pair<Statement, bool>(std::move(s).value(), ended);
}

Result<Statement, ParseError> Parser::parse_block_statement() {
    Span start = next().span;
    Block block = ANVIL_TRY(parse_block_body());
    Span end = ANVIL_TRY(expect(TokenKind::RightBrace));
    return Statement(stmt::Block{std::move(block), start.combine(end)});
}

Result<Statement, ParseError> Parser::parse_enum_statement() {
    Span start = next().span;
    auto [name, name_span] = ANVIL_TRY(expect_identifier());
    auto [variants, list_span] = ANVIL_TRY(parse_enum_variants());
    return Statement(stmt::Enum{name, name_span, std::move(variants), start.combine(list_span)});
}

Result<Statement, ParseError> Parser::parse_declaration_statement(TokenKind keyword) {
    auto [declarations, span] = ANVIL_TRY(parse_declarations(keyword));
    if (keyword == TokenKind::Var) return Statement(stmt::Var{std::move(declarations), span});
    return Statement(stmt::Static{std::move(declarations), span});
}

Result<Statement, ParseError> Parser::parse_global_var() {
    next();
    auto [name, span] = ANVIL_TRY(expect_identifier());
    return Statement(stmt::GlobalVar{name, span});
}

Result<Statement, ParseError> Parser::parse_if() {
    // An else-if chain is read in a loop, not by nesting: each `if` after an `else` continues
    // the chain, and the statements are put together from the last one back.
    struct Link {
        Span start;
        Expression condition;
        Statement then_branch;
    };
    std::vector<Link> links;
    OptionalBox<Statement> else_branch;
    for (;;) {
        // Consumes `if`: the dispatching token on the first pass, and on later passes the `if`
        // that follows an `else`.
        Span start = next().span;
        Expression condition = ANVIL_TRY(parse_expression());
        Statement then_branch = ANVIL_TRY(parse_statement());
        links.push_back(Link{start, std::move(condition), std::move(then_branch)});
        if (peek().kind != TokenKind::Else) break;
        next();
        // `else if` continues the chain instead of recursing, so long chains do not deepen the
        // call stack.
        if (peek().kind == TokenKind::If) continue;
        else_branch = ANVIL_TRY(parse_statement());
        break;
    }
    // Folds from the back: for `if a x else if b y else z`, it first builds If(b, y, z), then
    // If(a, x, that). Each built If is checked against the height limit.
    while (!links.empty()) {
        Link link = std::move(links.back());
        links.pop_back();
        Span span = link.start.combine(link.then_branch.span());
        if (else_branch) span = span.combine(else_branch->span());
        Statement s(stmt::If{std::move(link.condition), std::move(link.then_branch), std::move(else_branch), span});
        if (s.height() > kMaxTreeHeight) return too_deep(s.span());
        if (links.empty()) return s;
        else_branch = std::move(s);
    }
    // The loop above pushes a link before it can break, so the fold always returns inside the
    // while.
    fatal("assertion failed: an if statement has at least one link");
}

Result<Statement, ParseError> Parser::parse_loop() {
    // The keyword alone chooses the node; `repeat`, `while` and `with` share the head-then-body
    // shape.
    Peeked keyword = next();
    Expression head = ANVIL_TRY(parse_expression());
    Statement body = ANVIL_TRY(parse_statement());
    Span span = keyword.span.combine(body.span());
    if (keyword.kind == TokenKind::Repeat) return Statement(stmt::Repeat{std::move(head), std::move(body), span});
    if (keyword.kind == TokenKind::While) return Statement(stmt::While{std::move(head), std::move(body), span});
    return Statement(stmt::With{std::move(head), std::move(body), span});
}

Result<Statement, ParseError> Parser::parse_return() {
    Span start = next().span;
    // The value is omitted only when `;` follows directly; anything else must parse as an
    // expression.
    if (peek().kind == TokenKind::Semicolon) return Statement(stmt::Return{{}, start});
    Expression value = ANVIL_TRY(parse_expression());
    Span span = start.combine(value.span());
    return Statement(stmt::Return{std::move(value), span});
}

Result<Statement, ParseError> Parser::parse_throw() {
    Span start = next().span;
    Expression value = ANVIL_TRY(parse_expression());
    Span span = start.combine(value.span());
    return Statement(stmt::Throw{std::move(value), span});
}

Result<Statement, ParseError> Parser::parse_try() {
    Span start = next().span;
    Statement body = ANVIL_TRY(parse_statement());
    // A try must be followed by `catch`, a parenthesised identifier and the catch body.
    ANVIL_TRY(expect(TokenKind::Catch));
    ANVIL_TRY(expect(TokenKind::LeftParen));
    auto [name, name_span] = ANVIL_TRY(expect_identifier());
    ANVIL_TRY(expect(TokenKind::RightParen));
    Statement catch_body = ANVIL_TRY(parse_statement());
    Span span = start.combine(catch_body.span());
    return Statement(stmt::Try{std::move(body), name, name_span, std::move(catch_body), span});
}

Result<Statement, ParseError> Parser::parse_expression_statement() {
    auto parsed = parse_expression();
    if (!parsed) {
        ParseError e = std::move(parsed).error();
        // Rewrites the expected text so the error says a statement was expected rather than naming
        // the inner expression rule.
        if (e.kind == ParseErrorKind::Unexpected || e.kind == ParseErrorKind::EndOfStream) e.expected = "<statement>";
        return unexpected(e);
    }
    Expression e = std::move(parsed).value();
    // Prefix, postfix and call expressions stand as statements without an assignment.
    if (auto* p = e.as<Prefix>()) return Statement(std::move(*p));
    if (auto* p = e.as<Postfix>()) return Statement(std::move(*p));
    if (auto* c = e.as<Call>()) return Statement(std::move(*c));

    Span span = e.span();
    auto not_a_statement = [span] {
        return unexpected(ParseError{ParseErrorKind::Unexpected, span, "<non-statement expression>", "<statement>"});
    };
    // Any other expression must convert to an assignable place and be followed by an assignment
    // operator.
    auto place = into_mutable_expression(std::move(e));
    if (!place) return not_a_statement();
    TokenKind kind = peek().kind;
    // The assignment tokens form a contiguous TokenKind range from Equal to DoubleQuestionEqual.
    // The offset from Equal indexes AssignmentOp in the same order, e.g. Equal gives
    // AssignmentOp(0).
    if (uint8_t(kind) < uint8_t(TokenKind::Equal) || uint8_t(kind) > uint8_t(TokenKind::DoubleQuestionEqual))
        return not_a_statement();
    next();
    auto op = AssignmentOp(uint8_t(kind) - uint8_t(TokenKind::Equal));
    Expression value = ANVIL_TRY(parse_expression());
    Span whole = span.combine(value.span());
    return Statement(stmt::Assignment{std::move(place).value(), op, std::move(value), whole});
}

Result<Statement, ParseError> Parser::parse_for() {
    Span start = ANVIL_TRY(expect(TokenKind::For));
    ANVIL_TRY(expect(TokenKind::LeftParen));
    // Initializer and step accept any non-self-ending statement body, such as a `var` declaration;
    // they are empty when the stop token comes first.
    Statement initializer = ANVIL_TRY(parse_for_clause(TokenKind::Semicolon));
    ANVIL_TRY(expect(TokenKind::Semicolon));
    Expression condition = ANVIL_TRY(parse_for_condition());
    ANVIL_TRY(expect(TokenKind::Semicolon));
    Statement step = ANVIL_TRY(parse_for_clause(TokenKind::RightParen));
    // Allows one optional `;` after the step, before `)`.
    if (peek().kind == TokenKind::Semicolon) next();
    ANVIL_TRY(expect(TokenKind::RightParen));
    Statement body = ANVIL_TRY(parse_statement());
    Span span = start.combine(body.span());
    return Statement(stmt::For{std::move(initializer), std::move(condition), std::move(step), std::move(body), span});
}

Result<Statement, ParseError> Parser::parse_for_clause(TokenKind stop) {
    // An omitted clause becomes an Empty statement with a zero-width span at the stop token, which
    // is left unconsumed.
    if (auto at = peek_is(stop)) return Statement(stmt::Empty{*at});
    return std::move(ANVIL_TRY(parse_statement_body()).first);
}

Result<Expression, ParseError> Parser::parse_for_condition() {
    // A missing condition becomes the constant true at the position of the `;`.
    if (auto at = peek_is(TokenKind::Semicolon)) return Expression(expr::Constant{Constant::boolean(true), *at});
    return parse_expression();
}

Result<Statement, ParseError> Parser::parse_switch() {
    Span start = ANVIL_TRY(expect(TokenKind::Switch));
    Expression target = ANVIL_TRY(parse_expression());
    ANVIL_TRY(expect(TokenKind::LeftBrace));
    std::vector<SwitchCase> cases;
    std::optional<Block> default_case;
    for (;;) {
        const Peeked& t = peek();
        if (t.kind == TokenKind::RightBrace) {
            Span end = next().span;
            return Statement(stmt::Switch{std::move(target), std::move(cases), std::move(default_case), start.combine(end)});
        }
        // Once a default arm is read, only `}` may follow, so default is always the last arm and
        // at most one is accepted.
        if (default_case) return unexpected(wrong_token(t, token_display(TokenKind::RightBrace)));
        ANVIL_TRY(parse_switch_arm(cases, default_case));
    }
}

Result<void, ParseError> Parser::parse_switch_arm(std::vector<SwitchCase>& cases, std::optional<Block>& default_case) {
    const Peeked& t = peek();
    if (t.kind == TokenKind::Case) {
        Span case_start = next().span;
        Expression value = ANVIL_TRY(parse_expression());
        ANVIL_TRY(expect(TokenKind::Colon));
        Block body = ANVIL_TRY(parse_case_body());
        // The case span runs from `case` to the end of its body, which extends up to the next arm
        // or `}`.
        Span span = case_start.combine(body.span);
        cases.push_back(SwitchCase{std::move(value), std::move(body), span});
        return {};
    }
    if (t.kind == TokenKind::Default) {
        next();
        ANVIL_TRY(expect(TokenKind::Colon));
        default_case = ANVIL_TRY(parse_case_body());
        return {};
    }
    return unexpected(wrong_token(t, "<switch statement case>"));
}

Result<Statement, ParseError> Parser::parse_function_declaration() {
    Span start = ANVIL_TRY(expect(TokenKind::Function));
    auto [name, name_span] = ANVIL_TRY(expect_identifier());
    Function function = ANVIL_TRY(parse_function_tail(start));
    return Statement(stmt::Function{name, name_span, std::move(function)});
}

Result<Function, ParseError> Parser::parse_function_tail(Span start) {
    auto [parameters, parameters_span] = ANVIL_TRY(parse_parameters());
    std::optional<Call> inherit;
    if (peek().kind == TokenKind::Colon) {
        next();
        Expression parent = ANVIL_TRY(parse_expression());
        // The parent after `:` must parse as a call expression; any other expression is rejected
        // with its own span.
        Call* call = parent.as<Call>();
        if (!call)
            return unexpected(ParseError{ParseErrorKind::Unexpected, parent.span(), "<expression>", "<call expression>"});
        inherit = std::move(*call);
    }
    bool is_constructor = false;
    if (peek().kind == TokenKind::Constructor) {
        next();
        is_constructor = true;
    }
    ANVIL_TRY(expect(TokenKind::LeftBrace));
    Block body = ANVIL_TRY(parse_block_body());
    Span end = ANVIL_TRY(expect(TokenKind::RightBrace));
    Span span = start.combine(end);
    // The check comes after the body so that the error span covers the whole function.
    if (inherit && !is_constructor)
        return unexpected(ParseError{ParseErrorKind::InheritWithoutConstructor, span, {}, {}});
    return Function{std::move(parameters), std::move(inherit), is_constructor, std::move(body), span};
}

}  // namespace anvil::compiler
