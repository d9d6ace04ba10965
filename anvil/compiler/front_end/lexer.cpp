/*
 * Turns one chunk's UTF-8 text into tokens in a single forward pass. The text is validated once up
 * front, so the scanner can peek at plain bytes and treat the first invalid byte like an end
 * marker. `i_` walks bytes while `pos_` counts characters, and every span is built from `pos_`.
 * `run` skips blanks and comments, then dispatches on the first character to small readers that
 * advance and push a token. It returns the finished vector at the end of the text, or the first
 * error it meets.
 */
#include "anvil/compiler/front_end/lexer.hpp"

#include "anvil/util/debug_text.hpp"

#include <cstring>

namespace anvil::compiler {

namespace {

// Both markers are negative, so they never equal a byte value returned by `c`.
constexpr int kEnd = -1;
constexpr int kInvalid = -2;  // a byte that does not belong to valid UTF-8
constexpr char32_t kReplacement = 0xFFFD;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || is_digit(c); }

// Only called on lead bytes inside the validated prefix, so continuation bytes never reach it; for
// example 0xE2 gives 3.
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

TokenKind keyword_kind(std::string_view s) {
    struct Keyword {
        std::string_view text;
        TokenKind kind;
    };
    static constexpr Keyword kKeywords[] = {
        {"div", TokenKind::Div}, {"mod", TokenKind::Mod}, {"and", TokenKind::And}, {"or", TokenKind::Or},
        {"xor", TokenKind::Xor}, {"enum", TokenKind::Enum}, {"function", TokenKind::Function},
        {"constructor", TokenKind::Constructor}, {"var", TokenKind::Var}, {"static", TokenKind::Static},
        {"globalvar", TokenKind::GlobalVar}, {"switch", TokenKind::Switch}, {"case", TokenKind::Case},
        {"default", TokenKind::Default}, {"break", TokenKind::Break}, {"continue", TokenKind::Continue},
        {"if", TokenKind::If}, {"else", TokenKind::Else}, {"for", TokenKind::For},
        {"repeat", TokenKind::Repeat}, {"while", TokenKind::While}, {"with", TokenKind::With},
        {"return", TokenKind::Return}, {"exit", TokenKind::Exit}, {"throw", TokenKind::Throw},
        {"try", TokenKind::Try}, {"catch", TokenKind::Catch}, {"undefined", TokenKind::Undefined},
        {"true", TokenKind::True}, {"false", TokenKind::False}, {"global", TokenKind::Global},
        {"self", TokenKind::Self}, {"other", TokenKind::Other}, {"new", TokenKind::New},
        {"argument", TokenKind::Argument}, {"argument_count", TokenKind::ArgumentCount},
    };
    // Keywords are all lower case and 2 to 14 characters long; most names fail these tests.
    if (s.size() < 2 || s.size() > 14 || s[0] < 'a' || s[0] > 'x') return TokenKind::Identifier;
    // A linear scan that compares length and first letter before comparing the whole text.
    for (const Keyword& k : kKeywords)
        if (k.text.size() == s.size() && k.text[0] == s[0] && k.text == s) return k.kind;
    return TokenKind::Identifier;
}

class Lexer {
public:
    // `first_invalid_utf8` runs once here, so later peeks only compare an offset against `valid_`.
    Lexer(std::string_view text, NameInterner& names)
        : p_(reinterpret_cast<const unsigned char*>(text.data())),
          n_(text.size()),
          valid_(first_invalid_utf8(text)),
          names_(names) {}

    Result<std::vector<Token>, LexError> run() {
        // Only a capacity guess; the vector still grows as needed.
        tokens_.reserve(n_ / 4 + 1);
        for (;;) {
            skip_blanks_and_comments();
            uint64_t start = pos_;
            int c0 = c(0);
            if (c0 == kEnd) {
                // The end token has an empty span at the final character position, and the
                // collected vector is moved out.
                tokens_.push_back(Token{TokenKind::Eof, nullptr, Span(pos_, pos_)});
                return std::move(tokens_);
            }
            // An invalid byte is reported as U+FFFD at the position where it starts.
            if (c0 == kInvalid) return unexpected_character(kReplacement);
            // A CR LF or LF CR pair makes one two-character Newline token, while "\n\n" makes two
            // tokens.
            if (c0 == '\n' || c0 == '\r') {
                advance(1);
                if (c(0) == (c0 == '\n' ? '\r' : '\n')) advance(1);
                push(TokenKind::Newline, start);
                continue;
            }
            // Tab, form feed and space were already skipped and line breaks handled above, so any
            // other control character or byte up to 32 is an error.
            if (c0 <= 32) return unexpected_character(char32_t(c0));
            // Non-ASCII text is only allowed inside strings and comments; here the full code point
            // is decoded for the message.
            if (c0 >= 0x80) return unexpected_character(decode());

            // Peeking at `c(1)` is valid here because `c0` is ASCII.
            int c1 = c(1);
            // Emits the two-character kind when the next character is `second`, otherwise the
            // one-character kind.
            auto one_or_two = [&](int second, TokenKind two, TokenKind one) {
                if (c1 == second) {
                    advance(2);
                    push(two, start);
                } else {
                    advance(1);
                    push(one, start);
                }
            };
            switch (c0) {
            case '#':
                // Only `#macro` is accepted; for `#foo` the error spans the whole `#foo` and
                // carries "foo", while a `#` not followed by a name start is a Hash token.
                if (is_name_start(c1)) {
                    advance(1);
                    size_t name_start = i_;
                    while (is_name_char(c(0))) advance(1);
                    std::string_view name(reinterpret_cast<const char*>(p_ + name_start), i_ - name_start);
                    if (name != "macro") {
                        return unexpected(LexError(LexErrorKind::BadDirective, Span(start, pos_), 0, std::string(name)));
                    }
                    push(TokenKind::Macro, start);
                } else {
                    advance(1);
                    push(TokenKind::Hash, start);
                }
                break;
            case '?':
                if (c1 == '?' && c(2) == '=') {
                    advance(3);
                    push(TokenKind::DoubleQuestionEqual, start);
                } else {
                    one_or_two('?', TokenKind::DoubleQuestion, TokenKind::Question);
                }
                break;
            case '!': one_or_two('=', TokenKind::BangEqual, TokenKind::Bang); break;
            case '%': one_or_two('=', TokenKind::PercentEqual, TokenKind::Percent); break;
            case '*': one_or_two('=', TokenKind::StarEqual, TokenKind::Star); break;
            case '/': one_or_two('=', TokenKind::SlashEqual, TokenKind::Slash); break;
            case '=': one_or_two('=', TokenKind::DoubleEqual, TokenKind::Equal); break;
            case '&':
                // Since `c1` is already `&`, `one_or_two` always takes the two-character branch,
                // so `&&=` lexes as `&&` followed by `=`; the other doubled operators below follow
                // the same pattern.
                if (c1 == '&') one_or_two('&', TokenKind::DoubleAmpersand, TokenKind::Ampersand);
                else one_or_two('=', TokenKind::AmpersandEqual, TokenKind::Ampersand);
                break;
            case '+':
                if (c1 == '+') one_or_two('+', TokenKind::DoublePlus, TokenKind::Plus);
                else one_or_two('=', TokenKind::PlusEqual, TokenKind::Plus);
                break;
            case '-':
                if (c1 == '-') one_or_two('-', TokenKind::DoubleMinus, TokenKind::Minus);
                else one_or_two('=', TokenKind::MinusEqual, TokenKind::Minus);
                break;
            case '<':
                if (c1 == '<') one_or_two('<', TokenKind::DoubleLess, TokenKind::Less);
                else one_or_two('=', TokenKind::LessEqual, TokenKind::Less);
                break;
            case '>':
                if (c1 == '>') one_or_two('>', TokenKind::DoubleGreater, TokenKind::Greater);
                else one_or_two('=', TokenKind::GreaterEqual, TokenKind::Greater);
                break;
            case '^':
                if (c1 == '^') one_or_two('^', TokenKind::DoubleCaret, TokenKind::Caret);
                else one_or_two('=', TokenKind::CaretEqual, TokenKind::Caret);
                break;
            case '|':
                if (c1 == '|') one_or_two('|', TokenKind::DoublePipe, TokenKind::Pipe);
                else one_or_two('=', TokenKind::PipeEqual, TokenKind::Pipe);
                break;
            case '$':
                // `$` followed by a hex digit starts a number, and `read_number` sees the `$`
                // itself.
                if (is_hex(c1)) {
                    read_number(start);
                } else {
                    advance(1);
                    push(TokenKind::Dollar, start);
                }
                break;
            case '.':
                // `.5` is a number: `read_number` takes the leading `.` as the one allowed dot and
                // yields a Float.
                if (is_digit(c1)) {
                    read_number(start);
                } else {
                    advance(1);
                    push(TokenKind::Dot, start);
                }
                break;
            case '"': {
                // `read_string` pushes the token itself, so this only passes its error on.
                auto r = read_string(start);
                if (!r) return unexpected(std::move(r).error());
                break;
            }
            case '(': single(TokenKind::LeftParen, start); break;
            case ')': single(TokenKind::RightParen, start); break;
            case '[': single(TokenKind::LeftBracket, start); break;
            case ']': single(TokenKind::RightBracket, start); break;
            case '{': single(TokenKind::LeftBrace, start); break;
            case '}': single(TokenKind::RightBrace, start); break;
            case ':': single(TokenKind::Colon, start); break;
            case ';': single(TokenKind::Semicolon, start); break;
            case ',': single(TokenKind::Comma, start); break;
            case '~': single(TokenKind::Tilde, start); break;
            case '@': single(TokenKind::At, start); break;
            default:
                // Anything else that is not a digit or name start, such as a backtick, is an
                // unexpected character.
                if (is_digit(c0)) {
                    read_number(start);
                } else if (is_name_start(c0)) {
                    read_name(start);
                } else {
                    return unexpected_character(char32_t(c0));
                }
            }
        }
    }

private:
    // The k-th next character as far as the lexer's decisions need it: an ASCII code, a lead
    // byte (>= 0x80) for any other character, kEnd or kInvalid. Only called with k > 0 when the
    // characters before are ASCII.
    int c(size_t k) const {
        // Past the valid prefix this gives kEnd only when the whole text is valid; otherwise it
        // gives kInvalid, even for offsets beyond the text.
        size_t at = i_ + k;
        if (at < valid_) return p_[at];
        return valid_ == n_ ? kEnd : kInvalid;
    }

    // Only correct for ASCII characters, where one byte is one character.
    void advance(size_t ascii_chars) {
        i_ += ascii_chars;
        pos_ += ascii_chars;
    }

    // Consumes one character of any width.
    void consume() {
        // For example `é` advances `i_` by 2 and `pos_` by 1.
        i_ += utf8_length(p_[i_]);
        ++pos_;
    }

    // Expects a valid sequence at `i_`. For example E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t decode() const {
        unsigned char b = p_[i_];
        size_t len = utf8_length(b);
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p_[i_ + k] & 0x3F);
        return cp;
    }

    // The span runs from `start` to the current `pos_`, so callers advance before pushing.
    void push(TokenKind kind, uint64_t start, vm::String* payload = nullptr) {
        tokens_.push_back(Token{kind, payload, Span(start, pos_)});
    }

    void single(TokenKind kind, uint64_t start) {
        advance(1);
        push(kind, start);
    }

    // A one-character span at `pos_`, which is still at the offending character.
    Unexpected<LexError> unexpected_character(char32_t ch) const {
        return unexpected(LexError(LexErrorKind::UnexpectedCharacter, Span(pos_, pos_ + 1), ch));
    }

    // Slices bytes, not characters, from `byte_start` up to `i_`.
    std::string_view text_since(size_t byte_start) const {
        return std::string_view(reinterpret_cast<const char*>(p_ + byte_start), i_ - byte_start);
    }

    // Loops because blanks and comments can follow one another.
    void skip_blanks_and_comments() {
        for (;;) {
            int c0 = c(0);
            if (c0 == '\t' || c0 == '\f' || c0 == ' ') {
                advance(1);
            } else if (c0 == '/' && c(1) == '/') {
                // A line comment stops before its line break, so the Newline token is still
                // emitted.
                advance(2);
                // Stopping at kInvalid leaves the invalid byte for `run`, which then reports it.
                for (int ch = c(0); ch != kEnd && ch != kInvalid && ch != '\n' && ch != '\r'; ch = c(0)) consume();
            } else if (c0 == '/' && c(1) == '*') {
                // A block comment produces no Newline tokens for the breaks inside it, and an
                // unclosed one simply runs to the end of the text without an error.
                advance(2);
                for (int ch = c(0); ch != kEnd && ch != kInvalid; ch = c(0)) {
                    if (ch == '*' && c(1) == '/') {
                        advance(2);
                        break;
                    }
                    consume();
                }
            } else {
                return;
            }
        }
    }

    void read_name(uint64_t start) {
        size_t byte_start = i_;
        while (is_name_char(c(0))) advance(1);
        std::string_view name = text_since(byte_start);
        TokenKind kind = keyword_kind(name);
        // Keyword tokens carry no payload; only identifiers are interned.
        push(kind, start, kind == TokenKind::Identifier ? intern_lexeme(names_, name) : nullptr);
    }

    // Handles `$hex`, `0x`/`0X` hex, and decimals with underscores, one dot and an optional
    // exponent. The payload is the raw text with prefixes and underscores, for example
    // "1_000.5e-3" as a Float.
    void read_number(uint64_t start) {
        size_t byte_start = i_;
        TokenKind kind;
        if (c(0) == '$') {
            advance(1);
            while (is_hex(c(0)) || c(0) == '_') advance(1);
            kind = TokenKind::DollarHexInteger;
        } else if (c(0) == '0' && (c(1) == 'x' || c(1) == 'X')) {
            advance(2);
            while (is_hex(c(0)) || c(0) == '_') advance(1);
            kind = TokenKind::HexInteger;
        } else {
            bool real = false;
            for (;;) {
                int ch = c(0);
                if (is_digit(ch) || ch == '_') {
                    advance(1);
                } else if (ch == '.' && !real) {
                    real = true;
                    advance(1);
                } else {
                    break;
                }
            }
            // After `e` or `E` the token is a Float even if no exponent digits follow.
            if (c(0) == 'e' || c(0) == 'E') {
                real = true;
                advance(1);
                if (c(0) == '+' || c(0) == '-') advance(1);
                while (is_digit(c(0))) advance(1);
            }
            kind = real ? TokenKind::Float : TokenKind::Integer;
        }
        // The number's text is interned unconverted; the token kind tells how to read it.
        push(kind, start, intern_lexeme(names_, text_since(byte_start)));
    }

    Result<void, LexError> read_string(uint64_t start) {
        // Skips the opening quote; `buffer_` holds the decoded contents and is reused across
        // strings.
        advance(1);
        buffer_.clear();
        for (;;) {
            int c0 = c(0);
            // A line break or the end of the text inside a string is an error with an empty span
            // at that point.
            if (c0 == kEnd || c0 == '\n' || c0 == '\r')
                return unexpected(LexError(LexErrorKind::UnfinishedString, Span(pos_, pos_)));
            if (c0 == kInvalid) return unexpected_character(kReplacement);
            if (c0 == '"') {
                advance(1);
                push(TokenKind::String, start, intern_lexeme(names_, buffer_));
                return {};
            }
            if (c0 == '\\') {
                // Kept so that an escape error can span both the backslash and the bad character.
                uint64_t escape_start = pos_;
                advance(1);
                int e = c(0);
                switch (e) {
                case '"': buffer_ += '"'; break;
                case '\\': buffer_ += '\\'; break;
                case 'n': buffer_ += '\n'; break;
                case 'r': buffer_ += '\r'; break;
                case 't': buffer_ += '\t'; break;
                // The backslash was the text's last character.
                case kEnd: return unexpected(LexError(LexErrorKind::UnfinishedString, Span(pos_, pos_)));
                case kInvalid: return unexpected_character(kReplacement);
                default: {
                    // Only a non-ASCII escape character needs decoding, so the message can show
                    // it.
                    char32_t ch = e < 0x80 ? char32_t(e) : decode();
                    return unexpected(LexError(LexErrorKind::InvalidStringEscape, Span(escape_start, pos_ + 1), ch));
                }
                }
                // Steps over the escape character, which is always ASCII by this point.
                advance(1);
                continue;
            }
            // Copy a whole run of plain characters at once.
            size_t run_start = i_;
            do {
                consume();
                c0 = c(0);
            } while (c0 != kEnd && c0 != kInvalid && c0 != '"' && c0 != '\\' && c0 != '\n' && c0 != '\r');
            buffer_.append(text_since(run_start));
        }
    }

    const unsigned char* p_;
    size_t n_;
    size_t valid_;  // bytes before the first invalid one
    size_t i_ = 0;  // byte offset of c0
    uint64_t pos_ = 0;  // character position of c0
    NameInterner& names_;
    // Moved out to the caller when the Eof token is reached.
    std::vector<Token> tokens_;
    std::string buffer_;
};

}  // namespace

// Rejects lead bytes outside C2–F4, truncated sequences, bad continuation bytes, overlong forms,
// surrogates and code points above U+10FFFF.
size_t first_invalid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t min;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, min = 0x80, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, min = 0x800, cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, min = 0x10000, cp = b & 0x07;
        } else {
            return i;
        }
        // A sequence cut off by the end of the text: for "ab\xC3" the result is 2.
        if (n - i < len) return i;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Example: ED A0 80 decodes to 0xD800, a surrogate, so its offset is returned; E0 80 80
        // decodes to 0, which is below its minimum of 0x800 and so overlong.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return n;
}

std::string quote_char(char32_t c) {
    std::string out = "'";
    anvil::util::append_escaped_char(out, c, '\'');
    out += '\'';
    return out;
}

std::string LexError::display() const {
    switch (kind) {
    case LexErrorKind::UnfinishedString: return "expected matching '\"' for string";
    case LexErrorKind::InvalidStringEscape: return "invalid string escape char " + quote_char(character);
    case LexErrorKind::UnexpectedCharacter: return "unexpected character: " + quote_char(character);
    case LexErrorKind::BadDirective: return "no such # directive \"#" + directive + "\"";
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

std::string LexError::debug() const {
    std::string k;
    switch (kind) {
    case LexErrorKind::UnfinishedString: k = "UnfinishedString"; break;
    case LexErrorKind::InvalidStringEscape: k = "InvalidStringEscape(" + quote_char(character) + ")"; break;
    case LexErrorKind::UnexpectedCharacter: k = "UnexpectedCharacter(" + quote_char(character) + ")"; break;
    case LexErrorKind::BadDirective: k = "BadDirective(\"" + directive + "\")"; break;
    }
    return "LexError { kind: " + k + ", span: Span { start: " + std::to_string(span.start) +
           ", end: " + std::to_string(span.end) + " } }";
}

Result<std::vector<Token>, LexError> tokenize(std::string_view text, NameInterner& names) {
    // Each call uses a fresh lexer, so no state carries over between chunks.
    return Lexer(text, names).run();
}

}  // namespace anvil::compiler
