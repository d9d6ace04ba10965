// The expression half of the parser: precedence climbing, primaries and suffixes, the comma lists.

#include <charconv>
#include <cstdlib>
#include <string>

#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/compiler/front_end/parser_nesting.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler {

using namespace ast;

namespace {

// An AST operator with its binding strength. A larger precedence binds tighter, and an operator
// only enters a chain whose minimum precedence it exceeds.
struct BinaryOperator {
    BinaryOp op;
    uint8_t precedence;
};

std::optional<BinaryOperator> binary_operator(TokenKind kind) {
    switch (kind) {
    case TokenKind::Star: return BinaryOperator{BinaryOp::Mult, 11};
    case TokenKind::Slash: return BinaryOperator{BinaryOp::Div, 11};
    case TokenKind::Percent: return BinaryOperator{BinaryOp::Rem, 11};
    case TokenKind::Mod: return BinaryOperator{BinaryOp::Mod, 11};
    case TokenKind::Div: return BinaryOperator{BinaryOp::IDiv, 11};
    case TokenKind::Plus: return BinaryOperator{BinaryOp::Add, 10};
    case TokenKind::Minus: return BinaryOperator{BinaryOp::Sub, 10};
    case TokenKind::DoubleLess: return BinaryOperator{BinaryOp::BitShiftLeft, 9};
    case TokenKind::DoubleGreater: return BinaryOperator{BinaryOp::BitShiftRight, 9};
    case TokenKind::Less: return BinaryOperator{BinaryOp::LessThan, 8};
    case TokenKind::LessEqual: return BinaryOperator{BinaryOp::LessEqual, 8};
    case TokenKind::Greater: return BinaryOperator{BinaryOp::GreaterThan, 8};
    case TokenKind::GreaterEqual: return BinaryOperator{BinaryOp::GreaterEqual, 8};
    case TokenKind::DoubleEqual: return BinaryOperator{BinaryOp::Equal, 7};
    case TokenKind::BangEqual: return BinaryOperator{BinaryOp::NotEqual, 7};
    case TokenKind::Ampersand: return BinaryOperator{BinaryOp::BitAnd, 6};
    case TokenKind::Caret: return BinaryOperator{BinaryOp::BitXor, 5};
    case TokenKind::Pipe: return BinaryOperator{BinaryOp::BitOr, 4};
    case TokenKind::And:
    case TokenKind::DoubleAmpersand: return BinaryOperator{BinaryOp::And, 3};
    case TokenKind::Xor:
    case TokenKind::DoubleCaret: return BinaryOperator{BinaryOp::Xor, 2};
    case TokenKind::Or:
    case TokenKind::DoublePipe: return BinaryOperator{BinaryOp::Or, 1};
    case TokenKind::DoubleQuestion: return BinaryOperator{BinaryOp::NullCoalesce, 1};
    default: return std::nullopt;
    }
}

// Prefix operands bind tighter than every binary operator.
constexpr uint8_t kPrefixOperandPrecedence = 12;

// Digit separators are dropped before conversion: `1_000` becomes `1000`, and an underscore
// anywhere in the text is removed.
std::string without_underscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '_') out += c;
    return out;
}

// The whole text must convert, so trailing characters fail. A value past the int64 range also
// fails, because from_chars reports it out of range: `9223372036854775808` gives nothing rather
// than wrapping. Empty digits give nothing too.
std::optional<int64_t> read_integer(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Leftover characters are checked before the range error, so a malformed literal never reaches
// strtod.
std::optional<double> read_real(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc()) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Too large or too small for a double: the nearest value is an infinity or zero, which strtod
    // (in the "C" locale this program never leaves) picks correctly.
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

// Only identifiers, fields and indexes are places. Any other expression, once its groups are
// removed, fails with an Unexpected error at its span.
Result<MutableExpression, ParseError> into_mutable_expression(Expression e) {
    // Parentheses are looked through: `(a) = 1` assigns to `a`.
    while (auto* group = e.as<expr::Group>()) {
        // The inner expression is moved to a local first because assigning to `e` destroys the
        // group that owns it.
        Expression inner = std::move(*group->inner);
        e = std::move(inner);
    }
    if (auto* id = e.as<expr::Identifier>()) return MutableExpression{*id};
    if (auto* field = e.as<Field>()) return MutableExpression{std::move(*field)};
    if (auto* index = e.as<Index>()) return MutableExpression{std::move(*index)};
    return unexpected(ParseError{ParseErrorKind::Unexpected, e.span(), "<immutable expression>", "<mutable expression>"});
}

// Minimum precedence 0 admits every binary operator, since all have a level of at least 1. A
// conditional is parsed only when `?` follows the whole binary expression, so it binds looser than
// any operator.
Result<Expression, ParseError> Parser::parse_expression() {
    ANVIL_PARSER_NEST(*this);
    Result<Expression, ParseError> e = parse_binary(0);
    if (!e || peek().kind != TokenKind::Question) return e;
    return parse_ternary(std::move(e).value());
}

// Each branch is a full expression, so a conditional in the false branch nests to the right: `a ?
// b : c ? d : e` becomes `a ? b : (c ? d : e)`. The height is checked after each node because each
// wraps the previous result.
Result<Expression, ParseError> Parser::parse_ternary(Expression e) {
    while (peek().kind == TokenKind::Question) {
        next();
        Expression if_true = ANVIL_TRY(parse_expression());
        ANVIL_TRY(expect(TokenKind::Colon));
        Expression if_false = ANVIL_TRY(parse_expression());
        Span span = e.span().combine(if_false.span());
        e = Expression(expr::Ternary{std::move(e), std::move(if_true), std::move(if_false), span});
        ANVIL_TRY(check_height(e.height(), span));
    }
    return e;
}

// Picks the operand form from its first token. It enters the operator loop only when a binary
// operator follows, so a plain operand takes no extra nesting level.
Result<Expression, ParseError> Parser::parse_binary(uint8_t min_precedence) {
    TokenKind k = peek().kind;
    bool prefix = k == TokenKind::Bang || k == TokenKind::Minus || k == TokenKind::Tilde ||
                  k == TokenKind::DoublePlus || k == TokenKind::DoubleMinus;
    Result<Expression, ParseError> left = prefix ? parse_prefix() : parse_suffixed();
    if (!left || !binary_operator(peek().kind)) return left;
    return parse_binary_chain(std::move(left).value(), min_precedence);
}

Result<Expression, ParseError> Parser::parse_prefix() {
    ANVIL_PARSER_NEST(*this);
    Peeked op = next();
    // Precedence 12 is above every binary level, so the chain stops at once and the operator
    // covers only the operand and its suffixes. `-a * b` is `(-a) * b`, `-a.b` negates `a.b`, and
    // `- -a` nests a second prefix.
    Expression operand = ANVIL_TRY(parse_binary(kPrefixOperandPrecedence));
    Span span = op.span.combine(operand.span());
    std::optional<Expression> result;
    if (op.kind == TokenKind::DoublePlus || op.kind == TokenKind::DoubleMinus) {
        // `++` and `--` need a place: `++a[i]` is accepted, while `++1` fails here.
        MutableExpression place = ANVIL_TRY(into_mutable_expression(std::move(operand)));
        IncrementOp inc = op.kind == TokenKind::DoublePlus ? IncrementOp::Increment : IncrementOp::Decrement;
        result.emplace(Prefix{{inc, std::move(place), span}});
    } else {
        UnaryOp unary = op.kind == TokenKind::Bang    ? UnaryOp::Not
                        : op.kind == TokenKind::Minus ? UnaryOp::Negate
                                                      : UnaryOp::BitNegate;
        result.emplace(expr::Unary{unary, std::move(operand), span});
    }
    ANVIL_TRY(check_height(result->height(), span));
    return std::move(*result);
}

// Right operands are parsed at the operator's own level, so only strictly tighter operators enter
// them. Equal ones return to this loop, which makes operators left-associative. `a - b - c` builds
// `(a - b) - c`, and in `a + b * c` the right operand takes `b * c` because 11 exceeds 10.
Result<Expression, ParseError> Parser::parse_binary_chain(Expression left, uint8_t min_precedence) {
    // The right operands of higher precedence nest inside this operator's node.
    ANVIL_PARSER_NEST(*this);
    for (;;) {
        auto op = binary_operator(peek().kind);
        if (!op || op->precedence <= min_precedence) return left;
        next();
        Expression right = ANVIL_TRY(parse_binary(op->precedence));
        Span span = left.span().combine(right.span());
        left = Expression(expr::Binary{op->op, std::move(left), std::move(right), span});
        ANVIL_TRY(check_height(left.height(), span));
    }
}

// The caller has already taken the token. Plain integers are read in base 10, the hex forms drop
// their two- or one-character prefix and are read in base 16, and anything else is read as a real.
// An integer too large for int64 is a BadNumber error, not a real.
Result<Expression, ParseError> Parser::parse_number(const Peeked& t) {
    std::string_view text = t.payload->view();
    std::optional<Constant> value;
    switch (t.kind) {
    case TokenKind::Integer:
        if (auto i = read_integer(without_underscores(text), 10)) value = Constant::integer(*i);
        break;
    case TokenKind::HexInteger:
        if (auto i = read_integer(without_underscores(text.substr(2)), 16)) value = Constant::integer(*i);
        break;
    case TokenKind::DollarHexInteger:
        if (auto i = read_integer(without_underscores(text.substr(1)), 16)) value = Constant::integer(*i);
        break;
    default:
        if (auto f = read_real(without_underscores(text))) value = Constant::number(*f);
        break;
    }
    if (!value) return unexpected(ParseError{ParseErrorKind::BadNumber, t.span, {}, {}});
    return Expression(expr::Constant{*value, t.span});
}

Result<Expression, ParseError> Parser::parse_suffixed() {
    // Literals, array and object literals, function and `new` expressions take no suffix.
    switch (peek().kind) {
    case TokenKind::LeftParen:
    case TokenKind::Global:
    case TokenKind::Self:
    case TokenKind::Other:
    case TokenKind::Argument:
    case TokenKind::ArgumentCount:
    case TokenKind::Identifier: break;
    // An array or object literal returns here, so a following `[` or `.` is left to the caller:
    // `[1, 2][0]` does not index the array.
    default: return parse_primary();
    }
    Result<Expression, ParseError> base = parse_primary();
    if (!base) return base;
    return parse_suffixes(std::move(base).value());
}

Result<Expression, ParseError> Parser::parse_primary() {
    // The entry is copied, not referenced, because next() may overwrite the look-ahead entry that
    // peek() returns. The copy keeps the span and payload for the node built afterwards.
    Peeked t = peek();
    switch (t.kind) {
    case TokenKind::Undefined: next(); return Expression(expr::Constant{Constant::undefined(), t.span});
    case TokenKind::True: next(); return Expression(expr::Constant{Constant::boolean(true), t.span});
    case TokenKind::False: next(); return Expression(expr::Constant{Constant::boolean(false), t.span});
    case TokenKind::Integer:
    case TokenKind::HexInteger:
    case TokenKind::DollarHexInteger:
    case TokenKind::Float: next(); return parse_number(t);
    case TokenKind::String: next(); return Expression(expr::Constant{Constant::string(t.payload), t.span});
    // Forms with their own parsers get the token untaken, since each takes its opening token
    // itself.
    case TokenKind::LeftBracket: return parse_array();
    case TokenKind::LeftBrace: return parse_object();
    case TokenKind::Function: return parse_function_expression();
    case TokenKind::New: return parse_new();
    case TokenKind::LeftParen: return parse_group();
    case TokenKind::Global: next(); return Expression(expr::Global{t.span});
    case TokenKind::Self: next(); return Expression(expr::This{t.span});
    case TokenKind::Other: next(); return Expression(expr::Other{t.span});
    case TokenKind::Argument: return parse_argument();
    case TokenKind::ArgumentCount: next(); return Expression(expr::ArgumentCount{t.span});
    case TokenKind::Identifier: next(); return Expression(expr::Identifier{t.payload, t.span});
    default: return unexpected(wrong_token(t, "<grouped expression or name>"));
    }
}

// Keeps a Group node rather than the bare inner expression. Its span includes both parentheses,
// and into_mutable_expression looks through it.
Result<Expression, ParseError> Parser::parse_group() {
    Span start = next().span;
    Expression inner = ANVIL_TRY(parse_expression());
    Span end = ANVIL_TRY(expect(TokenKind::RightParen));
    return Expression(expr::Group{std::move(inner), start.combine(end)});
}

// `argument` must be followed by a bracketed index expression, and the node spans from the keyword
// to `]`.
Result<Expression, ParseError> Parser::parse_argument() {
    Span start = next().span;
    ANVIL_TRY(expect(TokenKind::LeftBracket));
    Expression index = ANVIL_TRY(parse_expression());
    Span end = ANVIL_TRY(expect(TokenKind::RightBracket));
    return Expression(expr::Argument{std::move(index), start.combine(end)});
}

// Applies suffixes left to right, so `a.b(c)[0]` builds Index(Call(Field(a, b), c), 0). The loop
// wraps `base` without recursing, so it takes no nesting guard; the height is checked after each
// suffix instead.
Result<Expression, ParseError> Parser::parse_suffixes(Expression base) {
    for (;;) {
        // `s` refers to the look-ahead entry, and its kind is read before any helper advances the
        // stream.
        const Peeked& s = peek();
        bool postfix = s.kind == TokenKind::DoublePlus || s.kind == TokenKind::DoubleMinus;
        // A line break before `++` or `--` leaves it to the next statement, as a prefix.
        if (postfix ? s.newline_before
                    : s.kind != TokenKind::LeftParen && s.kind != TokenKind::LeftBracket && s.kind != TokenKind::Dot)
            return base;
        Result<void, ParseError> r = [&]() -> Result<void, ParseError> {
            switch (s.kind) {
            case TokenKind::LeftParen: return parse_call_suffix(base);
            case TokenKind::LeftBracket: return parse_index_suffix(base);
            case TokenKind::Dot: return parse_field_suffix(base);
            // A second postfix operator fails in into_mutable_expression because a Postfix node is
            // not a place, so `a++ ++` is an error.
            default: return parse_postfix_suffix(base);
            }
        }();
        if (!r) return unexpected(std::move(r).error());
        if (base.height() > kMaxTreeHeight) return too_deep(base.span());
    }
}

Result<void, ParseError> Parser::parse_call_suffix(Expression& base) {
    // parse_arguments takes the `(` itself. The call starts without `new`, and parse_new sets the
    // flag when the call is its operand.
    auto [arguments, list_span] = ANVIL_TRY(parse_arguments());
    Span span = base.span().combine(list_span);
    base = Expression(Call{std::move(base), std::move(arguments), false, span});
    return {};
}

Result<void, ParseError> Parser::parse_index_suffix(Expression& base) {
    // Takes `[`. An accessor symbol may follow directly: `|` list, `?` map, `#` grid, `@` array,
    // `$` struct.
    next();
    std::optional<Accessor> accessor;
    switch (peek().kind) {
    case TokenKind::Pipe: accessor = Accessor::List; break;
    case TokenKind::Question: accessor = Accessor::Map; break;
    case TokenKind::Hash: accessor = Accessor::Grid; break;
    case TokenKind::At: accessor = Accessor::Array; break;
    case TokenKind::Dollar: accessor = Accessor::Struct; break;
    default: break;
    }
    if (accessor) {
        Span at = next().span;
        // The accessor token is taken before the settings check, so the error points at it.
        if (!settings_.allow_accessors) return unexpected(ParseError{ParseErrorKind::AccessorsDisallowed, at, {}, {}});
    }
    std::vector<Expression> indexes;
    // At least one index is required, with commas between them. `g[# x, y]` gives a grid index
    // with two expressions, and `a[]` fails in parse_expression.
    for (;;) {
        indexes.push_back(ANVIL_TRY(parse_expression()));
        if (peek().kind != TokenKind::Comma) break;
        next();
    }
    Span end = ANVIL_TRY(expect(TokenKind::RightBracket));
    Span span = base.span().combine(end);
    base = Expression(Index{std::move(base), accessor, std::move(indexes), span});
    return {};
}

Result<void, ParseError> Parser::parse_field_suffix(Expression& base) {
    // Takes `.`. The name after it must be an identifier, and its own span is kept beside the span
    // of the whole access.
    next();
    auto [name, name_span] = ANVIL_TRY(expect_identifier());
    Span span = base.span().combine(name_span);
    base = Expression(Field{std::move(base), name, name_span, span});
    return {};
}

Result<void, ParseError> Parser::parse_postfix_suffix(Expression& base) {
    // Read before `base` is moved away into the place.
    Span start = base.span();
    // Only a place takes `++` or `--`, so `f()++` fails here before the operator token is taken.
    MutableExpression place = ANVIL_TRY(into_mutable_expression(std::move(base)));
    Peeked op = next();
    IncrementOp inc = op.kind == TokenKind::DoublePlus ? IncrementOp::Increment : IncrementOp::Decrement;
    base = Expression(Postfix{{inc, std::move(place), start.combine(op.span)}});
    return {};
}

// Expects `open`, then repeats element and separator until `close`. An empty list and a trailing
// comma are both accepted, because `[]` and `[1, 2,]` reach `close` at the top of the loop. Any
// token other than `,` or `close` after an element is reported with `expected`, and the span runs
// from `open` to `close`.
template <class Element>
Result<Span, ParseError> Parser::parse_list(TokenKind open, TokenKind close, std::string_view expected, Element element) {
    Span start = ANVIL_TRY(expect(open));
    for (;;) {
        if (peek().kind == close) return start.combine(next().span);
        ANVIL_TRY(element());
        Peeked t = next();
        if (t.kind == close) return start.combine(t.span);
        if (t.kind != TokenKind::Comma) return unexpected(wrong_token(t, expected));
    }
}

Result<std::pair<std::vector<Expression>, Span>, ParseError> Parser::parse_arguments() {
    std::vector<Expression> arguments;
    Span span = ANVIL_TRY(parse_list(TokenKind::LeftParen, TokenKind::RightParen, "',' or ')'",
                                     [&]() -> Result<void, ParseError> {
                                         // Each argument is a full expression, conditionals
                                         // included. A comma only separates arguments, since
                                         // binary_operator has no comma operator.
                                         arguments.push_back(ANVIL_TRY(parse_expression()));
                                         return {};
                                     }));
    return std::pair(std::move(arguments), span);
}

Result<Expression, ParseError> Parser::parse_array() {
    std::vector<Expression> items;
    Span span = ANVIL_TRY(parse_list(TokenKind::LeftBracket, TokenKind::RightBracket, "',' or ']'",
                                     [&]() -> Result<void, ParseError> {
                                         items.push_back(ANVIL_TRY(parse_expression()));
                                         return {};
                                     }));
    return Expression(expr::Array{std::move(items), span});
}

Result<Expression, ParseError> Parser::parse_object() {
    std::vector<ObjectField> entries;
    Span span = ANVIL_TRY(parse_list(TokenKind::LeftBrace, TokenKind::RightBrace, "',' or '}'",
                                     [&]() -> Result<void, ParseError> {
                                         // Keys must be identifiers, and a key without `:` is a
                                         // shorthand entry: `{x, y: 1}` gives one ObjectShorthand
                                         // and one ObjectValue.
                                         auto [name, name_span] = ANVIL_TRY(expect_identifier());
                                         if (peek().kind == TokenKind::Colon) {
                                             next();
                                             Expression value = ANVIL_TRY(parse_expression());
                                             entries.push_back(ObjectValue{name, name_span, std::move(value)});
                                         } else {
                                             entries.push_back(ObjectShorthand{name, name_span});
                                         }
                                         return {};
                                     }));
    return Expression(expr::Object{std::move(entries), span});
}

Result<std::pair<std::vector<Parameter>, Span>, ParseError> Parser::parse_parameters() {
    std::vector<Parameter> parameters;
    Span span = ANVIL_TRY(parse_list(TokenKind::LeftParen, TokenKind::RightParen, "',' or ')'",
                                     [&]() -> Result<void, ParseError> {
                                         auto [name, name_span] = ANVIL_TRY(expect_identifier());
                                         OptionalBox<Expression> value;
                                         // A parameter's span covers its name and, when given, its
                                         // default value after `=`.
                                         Span whole = name_span;
                                         if (peek().kind == TokenKind::Equal) {
                                             next();
                                             Expression v = ANVIL_TRY(parse_expression());
                                             whole = whole.combine(v.span());
                                             value = std::move(v);
                                         }
                                         parameters.push_back(Parameter{name, name_span, std::move(value), whole});
                                         return {};
                                     }));
    return std::pair(std::move(parameters), span);
}

Result<std::pair<std::vector<Declaration>, Span>, ParseError> Parser::parse_enum_variants() {
    std::vector<Declaration> variants;
    // Variants are listed in braces, each with an optional `= value`, and a trailing comma is
    // accepted as in parse_list.
    Span span = ANVIL_TRY(parse_list(TokenKind::LeftBrace, TokenKind::RightBrace, "',' or '}'",
                                     [&]() -> Result<void, ParseError> {
                                         auto [name, name_span] = ANVIL_TRY(expect_identifier());
                                         OptionalBox<Expression> value;
                                         if (peek().kind == TokenKind::Equal) {
                                             next();
                                             value = ANVIL_TRY(parse_expression());
                                         }
                                         variants.push_back(Declaration{name, name_span, std::move(value)});
                                         return {};
                                     }));
    return std::pair(std::move(variants), span);
}

// This list has no closing token. After the keyword it takes one or more `name [= value]` entries
// and stops at the first token that is not `,`, so a trailing comma fails in expect_identifier.
// The span grows from the keyword to the last name or value.
Result<std::pair<std::vector<Declaration>, Span>, ParseError> Parser::parse_declarations(TokenKind keyword) {
    Span span = ANVIL_TRY(expect(keyword));
    std::vector<Declaration> declarations;
    for (;;) {
        auto [name, name_span] = ANVIL_TRY(expect_identifier());
        span = span.combine(name_span);
        OptionalBox<Expression> value;
        if (peek().kind == TokenKind::Equal) {
            next();
            Expression v = ANVIL_TRY(parse_expression());
            span = span.combine(v.span());
            value = std::move(v);
        }
        declarations.push_back(Declaration{name, name_span, std::move(value)});
        if (peek().kind != TokenKind::Comma) break;
        next();
    }
    return std::pair(std::move(declarations), span);
}

Result<Expression, ParseError> Parser::parse_function_expression() {
    Span start = ANVIL_TRY(expect(TokenKind::Function));
    // parse_function_tail reads everything after the keyword and is given the keyword's span as
    // the start.
    Function function = ANVIL_TRY(parse_function_tail(start));
    return Expression(Box<Function>(std::move(function)));
}

Result<Expression, ParseError> Parser::parse_new() {
    Span start = ANVIL_TRY(expect(TokenKind::New));
    // The operand is a whole expression that must be a call at its top. `new Foo(1)` and `new
    // a.b(1)` pass, while `new Foo` and `new f() + 1` fail with Unexpected.
    Expression operand = ANVIL_TRY(parse_expression());
    Call* call = operand.as<Call>();
    if (!call)
        return unexpected(ParseError{ParseErrorKind::Unexpected, operand.span(), "<suffixed expression>", "<call expression>"});
    // The call's span is widened to include `new` before the settings check, so a NewDisallowed
    // error covers the whole expression.
    call->span = start.combine(call->span);
    if (!settings_.allow_new) return unexpected(ParseError{ParseErrorKind::NewDisallowed, call->span, {}, {}});
    call->has_new = true;
    return Expression(std::move(*call));
}

}  // namespace anvil::compiler
