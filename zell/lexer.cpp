/*
 * Splits zell source text into tokens, one per call to next_token. next_token skips white space
 * and "//" comments and classifies an ASCII byte through a table built at compile time, and a
 * non-ASCII character through ICU's Unicode properties. It hands names, numbers and strings to
 * lex_name, lex_number and lex_string. Each of these moves pos_ past what it read and returns a
 * token with its byte range. Keywords are picked out only after a whole name has been read.
 */
#include "zell/lexer.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <unicode/uchar.h>

#include "anvil/stdlib/number_text.hpp"
#include "anvil/stdlib/utf8.hpp"

namespace zell {

namespace {

// The role of an ASCII byte as the first byte of a token; next_token switches on it.
enum class Ascii : uint8_t {
    Other,      // an `Invalid` token
    Space,
    Single,     // a one-character token
    Compare,    // > < = ! and an optional "="
    Slash,      // "/" or a comment
    Quote,
    Digit,
    NameStart,  // letters and "_"
};

// The lookup tables for ASCII, indexed by byte value: the class of each byte, the token kind of
// each Single byte, and whether the byte may continue a name.
struct AsciiTable {
    std::array<Ascii, 128> classes{};
    std::array<TokenKind, 128> single{};
    std::array<bool, 128> name_continue{};
};

// Starts every byte as Other, so any ASCII byte not listed below lexes as an Invalid token. Digits
// and "_" can continue a name, but only letters and "_" can start one.
constexpr AsciiTable make_ascii_table() {
    AsciiTable t{};
    for (auto& c : t.classes) c = Ascii::Other;
    for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) t.classes[c] = Ascii::Space;
    const std::pair<char, TokenKind> singles[] = {
        {'(', TokenKind::LeftParen}, {')', TokenKind::RightParen}, {'{', TokenKind::LeftBrace},
        {'}', TokenKind::RightBrace}, {',', TokenKind::Comma},     {';', TokenKind::SemiColon},
        {'+', TokenKind::Plus},      {'-', TokenKind::Minus},      {'*', TokenKind::Star},
        {'%', TokenKind::Percent},
    };
    for (auto [c, kind] : singles) {
        t.classes[c] = Ascii::Single;
        t.single[c] = kind;
    }
    for (char c : {'>', '<', '=', '!'}) t.classes[c] = Ascii::Compare;
    t.classes['/'] = Ascii::Slash;
    t.classes['"'] = Ascii::Quote;
    for (char c = '0'; c <= '9'; ++c) {
        t.classes[c] = Ascii::Digit;
        t.name_continue[c] = true;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        t.classes[c] = Ascii::NameStart;
        t.name_continue[c] = true;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        t.classes[c] = Ascii::NameStart;
        t.name_continue[c] = true;
    }
    t.classes['_'] = Ascii::NameStart;
    t.name_continue['_'] = true;
    return t;
}

constexpr AsciiTable kAscii = make_ascii_table();

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The keyword kind of a name, or `Identifier`.
TokenKind keyword_kind(std::string_view name) {
    // Switching on the length first means each name is compared with at most four keywords.
    switch (name.size()) {
        case 2:
            if (name == "if") return TokenKind::If;
            if (name == "or") return TokenKind::Or;
            break;
        case 3:
            if (name == "and") return TokenKind::And;
            if (name == "fun") return TokenKind::Fun;
            if (name == "var") return TokenKind::Var;
            if (name == "sim") return TokenKind::Simultaneous;
            break;
        case 4:
            if (name == "true") return TokenKind::True;
            if (name == "else") return TokenKind::Else;
            if (name == "free") return TokenKind::Free;
            break;
        case 5:
            if (name == "false") return TokenKind::False;
            if (name == "while") return TokenKind::While;
            break;
        case 6:
            if (name == "return") return TokenKind::Return;
            break;
        case 7:
            // "section" is another spelling of "fun"; both give the same Fun token.
            if (name == "section") return TokenKind::Fun;
            if (name == "resolve") return TokenKind::Resolve;
            break;
        default: break;
    }
    return TokenKind::Identifier;
}

ZellToken token(TokenType type, std::size_t start, std::size_t end) { return ZellToken{std::move(type), start, end}; }

}  // namespace

// ASCII goes through the table (tab, line feed, vertical tab, form feed, carriage return and
// space); any other character goes through ICU's White_Space property.
bool is_zell_white_space(char32_t c) {
    if (c < 0x80) return kAscii.classes[c] == Ascii::Space;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_zell_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Beyond ASCII digits this takes any character of category Nd, Nl or No, such as superscript or
// fraction characters.
bool is_zell_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const int8_t category = u_charType(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// Loops only while skipping white space and comments; every other branch returns one token that
// starts at `start`. The end of the text, including one reached inside a trailing comment, gives
// none.
std::optional<ZellToken> Lexer::next_token() {
    const char* p = text_.data();
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const std::size_t start = pos_;
        const auto c = static_cast<unsigned char>(p[start]);
        // A non-ASCII character is decoded as one UTF-8 sequence. If it is white space it is
        // skipped, if it is alphabetic it starts a name, and otherwise it becomes one Invalid
        // token covering all of its bytes.
        if (c >= 0x80) {
            const auto decoded = anvil::stdlib::utf8::decode_first(text_.substr(start));
            if (is_zell_white_space(decoded.code_point)) {
                pos_ += decoded.length;
                continue;
            }
            if (is_zell_alphabetic(decoded.code_point)) return lex_name(start, decoded.length);
            pos_ += decoded.length;
            return token(TokenType::invalid(decoded.code_point), start, pos_);
        }
        switch (kAscii.classes[c]) {
            case Ascii::Space: ++pos_; continue;
            case Ascii::Single: ++pos_; return token(TokenType::simple(kAscii.single[c]), start, pos_);
            case Ascii::Compare: {
                // Looks at one byte ahead: ">=" gives GreaterEqual and a two-byte token, while
                // ">x" gives Greater and leaves "x" for the next call. "!" is the default case.
                const bool with_equal = start + 1 < n && p[start + 1] == '=';
                TokenKind kind;
                switch (c) {
                    case '>': kind = with_equal ? TokenKind::GreaterEqual : TokenKind::Greater; break;
                    case '<': kind = with_equal ? TokenKind::LessEqual : TokenKind::Less; break;
                    case '=': kind = with_equal ? TokenKind::DoubleEqual : TokenKind::Equal; break;
                    default: kind = with_equal ? TokenKind::BangEqual : TokenKind::Bang; break;
                }
                pos_ = start + (with_equal ? 2 : 1);
                return token(TokenType::simple(kind), start, pos_);
            }
            case Ascii::Slash:
                // A single "/" is division; "//" starts a comment.
                if (start + 1 < n && p[start + 1] == '/') {
                    // A comment runs up to the line break, which is then skipped as white space.
                    std::size_t i = start + 2;
                    while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
                    pos_ = i;
                    continue;
                }
                ++pos_;
                return token(TokenType::simple(TokenKind::Slash), start, pos_);
            case Ascii::Quote: return lex_string(start);
            case Ascii::Digit: return lex_number(start);
            case Ascii::NameStart: return lex_name(start, 1);
            // The Invalid token carries the byte value itself, for example for "@" or "#".
            case Ascii::Other: ++pos_; return token(TokenType::invalid(c), start, pos_);
        }
    }
    return std::nullopt;
}

// The token's range includes both quotes, but its text does not. For `"ab"` at offset 0: body is
// 1, the closing quote is at 3, pos_ becomes 4 and the text is "ab". With no closing quote, the
// string runs to the end of the text.
ZellToken Lexer::lex_string(std::size_t start) {
    // No escapes: everything up to the next quote, line breaks included.
    const std::size_t body = start + 1;
    const void* quote = std::memchr(text_.data() + body, '"', text_.size() - body);
    const std::size_t close = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data())
                                    : text_.size();
    // The closing quote is consumed; an unterminated string stops at the end of the text.
    pos_ = quote ? close + 1 : close;
    return token(TokenType::string(std::string(text_.substr(body, close - body))), start, pos_);
}

// Always called on an ASCII digit. Reads digits, then an optional "." and more digits. For "12.5x"
// it takes "12.5", stops at "x" and sets pos_ to 4. A "." with no digits after it is still taken,
// so "3." is one token.
ZellToken Lexer::lex_number(std::size_t start) {
    const char* p = text_.data();
    const std::size_t n = text_.size();
    bool only_ascii_digits = true;
    std::size_t i = start;
    // Takes ASCII digits and other numeric characters from `i` on.
    auto take_numerics = [&] {
        while (i < n) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (is_ascii_digit(c)) {
                ++i;
                continue;
            }
            if (c < 0x80) return;
            const auto decoded = anvil::stdlib::utf8::decode_first(text_.substr(i));
            if (!is_zell_numeric(decoded.code_point)) return;
            only_ascii_digits = false;
            i += decoded.length;
        }
    };
    take_numerics();
    if (i < n && p[i] == '.') {
        ++i;
        take_numerics();
    }
    pos_ = i;
    // A number containing any non-ASCII numeric character is not converted: it is given the value
    // 0.0 with number_is_decimal cleared.
    if (!only_ascii_digits) {
        TokenType type = TokenType::decimal(0.0);
        type.number_is_decimal = false;
        return token(std::move(type), start, i);
    }
    const auto parsed = anvil::stdlib::decimal_to_double(text_.substr(start, i - start));
    // A value too large for a double becomes infinity, which the JSON tree writes as null.
    const double value = parsed.overflow ? std::numeric_limits<double>::infinity() : parsed.value;
    return token(TokenType::decimal(value), start, i);
}

// first_length is the byte length of the first character: 1 for ASCII, the UTF-8 length for a
// non-ASCII alphabetic character.
ZellToken Lexer::lex_name(std::size_t start, std::size_t first_length) {
    // Any alphabetic character starts a name; only ASCII letters, digits and "_" continue it.
    const char* p = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = start + first_length;
    while (i < n) {
        const auto c = static_cast<unsigned char>(p[i]);
        // A non-ASCII byte ends the name even if it is a letter. So "héllo" lexes as the name "h"
        // followed by the name "éllo", which starts at the "é".
        if (c >= 0x80 || !kAscii.name_continue[c]) break;
        ++i;
    }
    pos_ = i;
    const std::string_view name = text_.substr(start, i - start);
    // A keyword becomes a simple token with no text; only other names keep their spelling as an
    // Identifier.
    const TokenKind kind = keyword_kind(name);
    if (kind != TokenKind::Identifier) return token(TokenType::simple(kind), start, i);
    return token(TokenType::identifier(std::string(name)), start, i);
}

}  // namespace zell
