/*
 * A recursive-descent JSON parser. parse_document calls parse_value, which dispatches on the first
 * non-white-space byte to a literal, a number, a string, or parse_array / parse_object, and those
 * call back into parse_value for each member. Every method moves the one shared cursor pos_ and
 * reports each value to the builder at once, so when an error occurs the builder may already hold
 * part of the document. Nesting is counted down in remaining_depth_ on each opener and restored
 * when that container closes. Strings are copied into scratch_ only when they contain an escape,
 * so a returned view can point into scratch_, and the next parse_string call overwrites it.
 */
#pragma once
// The parser template of json_reader.hpp.

#include <cstring>

#include "anvil/stdlib/json_reader.hpp"
#include "anvil/stdlib/number_text.hpp"
#include "anvil/stdlib/utf8.hpp"

namespace anvil::stdlib {

namespace json_detail {

// Tests ASCII digits only; no locale is consulted.
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The -1 result is how decode_hex_escape detects a non-hex byte; for example 'C' gives 12 and 'g'
// gives -1.
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when none of the 8 bytes ends a plain run of string text: no byte with the high bit set,
// no '"', no '\\', nothing below 0x20.
inline bool plain_ascii_word(const char* p) {
    // memcpy reads the 8 bytes without any alignment requirement on p.
    uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    // A borrow can carry into a higher byte only from a byte that really underflowed, so a
    // spurious flag always comes with a real one. A false result only sends the caller to its
    // exact byte-by-byte loop.
    uint64_t special = ((w - ones * 0x20) | (quote - ones) | (backslash - ones) | w) & highs;
    // The subtractions flag bytes below 0x20 and bytes equal to '"' or '\\'; `| w` flags high bytes.
    return special == 0;
}

}  // namespace json_detail

// Accepts only the four JSON white-space bytes. It leaves pos_ on the byte it returns, so each
// caller decides whether to consume that byte.
template <class Builder>
int JsonParser<Builder>::skip_white_space() {
    while (pos_ < text_.size()) {
        unsigned char c = peek();
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
        ++pos_;
    }
    return -1;
}

// For example, "1 x" fails with TrailingCharacters at the 'x', and "[]]" fails at the second ']'.
template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_document() {
    ANVIL_TRY(parse_value());
    if (skip_white_space() >= 0) return peek_error(Code::TrailingCharacters);
    return {};
}

// Literals consume their first byte here and let parse_ident check the rest: "nul" fails with
// EofWhileParsingValue, and "nulx" fails with ExpectedSomeIdent at the 'x'. No delimiter is
// required after a literal, so "[truex]" fails later with ExpectedListCommaOrEnd.
template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_value() {
    int c = skip_white_space();
    if (c < 0) return peek_error(Code::EofWhileParsingValue);
    switch (c) {
        case 'n':
            ++pos_;
            ANVIL_TRY(parse_ident("ull"));
            builder_.null();
            return {};
        case 't':
            ++pos_;
            ANVIL_TRY(parse_ident("rue"));
            builder_.boolean(true);
            return {};
        case 'f':
            ++pos_;
            ANVIL_TRY(parse_ident("alse"));
            builder_.boolean(false);
            return {};
        case '-': {
            // start keeps the position of the '-' so that decimal_to_double receives the sign
            // together with the digits.
            size_t start = pos_++;
            return parse_number(false, start);
        }
        case '"': {
            ++pos_;
            std::string_view s = ANVIL_TRY(parse_string());
            builder_.string(s);
            return {};
        }
        case '[':
        case '{':
            // The count starts at kMaxJsonDepth + 1 = 128, so 127 nested openers are accepted and
            // the 128th reaches zero and fails. The begin event is sent only after this check
            // passes.
            if (--remaining_depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
            ++pos_;
            if (c == '[') builder_.begin_array();
            else builder_.begin_object();
            ANVIL_TRY(c == '[' ? parse_array() : parse_object());
            // This line is reached only on success; any error ends the whole parse, so the depth
            // count does not need restoring on that path.
            ++remaining_depth_;
            return {};
        default:
            // A leading digit is not consumed here; parse_number reads it as its lead byte, and
            // start marks where the number begins.
            if (json_detail::is_digit(static_cast<unsigned char>(c))) return parse_number(true, pos_);
            return peek_error(Code::ExpectedSomeValue);
    }
}

template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_array() {
    // The first member needs no comma, and a ']' seen at once gives an empty array. The limit is
    // checked before each value is parsed, so no more than kMaxElements values reach the builder
    // for one array.
    size_t count = 0;
    for (bool first = true;; first = false) {
        int c = skip_white_space();
        if (c < 0) return peek_error(Code::EofWhileParsingList);
        if (c == ']') break;
        if (!first) {
            if (c != ',') return peek_error(Code::ExpectedListCommaOrEnd);
            ++pos_;
            int next = skip_white_space();
            // For example "[1,]" fails with TrailingComma, reported at the ']'.
            if (next == ']') return peek_error(Code::TrailingComma);
            if (next < 0) return peek_error(Code::EofWhileParsingValue);
        }
        if (count == kMaxElements) return peek_error(Code::ListTooLong);
        ANVIL_TRY(parse_value());
        ++count;
        // The requires-expression is decided at compile time, so builders without should_stop
        // never ask it. A Stopped error uses error(), which reports the column of the last byte
        // consumed.
        if constexpr (requires { builder_.should_stop(); }) {
            if (builder_.should_stop()) return error(Code::Stopped);
        }
    }
    // This consumes the ']' that the loop only looked at.
    ++pos_;
    builder_.end_array(count);
    return {};
}

// No element limit is applied here, unlike parse_array. "{,}" fails with KeyMustBeAString, because
// the first member must begin with a quote.
template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_object() {
    size_t count = 0;
    for (bool first = true;; first = false) {
        int c = skip_white_space();
        if (c < 0) return peek_error(Code::EofWhileParsingObject);
        if (c == '}') break;
        if (first) {
            if (c != '"') return peek_error(Code::KeyMustBeAString);
        } else {
            if (c != ',') return peek_error(Code::ExpectedObjectCommaOrEnd);
            ++pos_;
            int next = skip_white_space();
            if (next == '}') return peek_error(Code::TrailingComma);
            if (next < 0) return peek_error(Code::EofWhileParsingValue);
            if (next != '"') return peek_error(Code::KeyMustBeAString);
        }
        // Consumes the opening quote, which parse_string requires as its precondition.
        ++pos_;
        std::string_view key = ANVIL_TRY(parse_string());
        // The key must be handed over before the value is parsed, because parsing a string value
        // clears scratch_, which an escaped key's view points into.
        builder_.key(key);
        int colon = skip_white_space();
        if (colon < 0) return peek_error(Code::EofWhileParsingObject);
        if (colon != ':') return peek_error(Code::ExpectedColon);
        ++pos_;
        ANVIL_TRY(parse_value());
        ++count;
        if constexpr (requires { builder_.should_stop(); }) {
            if (builder_.should_stop()) return error(Code::Stopped);
        }
    }
    ++pos_;
    builder_.end_object(count);
    return {};
}

// Each byte is consumed before it is compared, so a mismatch is reported at the column of that
// byte.
template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (at_end()) return error(Code::EofWhileParsingValue);
        if (text_[pos_++] != expected) return error(Code::ExpectedSomeIdent);
    }
    return {};
}

// On entry pos_ is on the first digit; for a negative number it is just after the '-'. A leading
// zero followed by another digit is rejected, so "01" fails with InvalidNumber at the '1', and
// "-a" fails with InvalidNumber at the 'a'.
template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_number(bool positive, size_t start) {
    using json_detail::is_digit;
    if (at_end()) return error(Code::EofWhileParsingValue);
    const unsigned char lead = static_cast<unsigned char>(text_[pos_++]);
    uint64_t significand = 0;
    bool too_long = false;  // more integer digits than 64 bits hold
    bool nonzero = false;
    if (lead == '0') {
        if (!at_end() && is_digit(peek())) return peek_error(Code::InvalidNumber);
    } else if (is_digit(lead)) {
        significand = lead - '0';
        nonzero = true;
        while (!at_end() && is_digit(peek())) {
            uint64_t digit = peek() - '0';
            // Once too_long is set, the wrapped significand is never used again. The remaining
            // digits are still consumed, and the value then comes from decimal_to_double; for
            // example 18446744073709551616 (2^64) takes that path.
            if (!too_long && (__builtin_mul_overflow(significand, 10, &significand) ||
                              __builtin_add_overflow(significand, digit, &significand))) {
                too_long = true;
            }
            ++pos_;
        }
    } else {
        return error(Code::InvalidNumber);
    }

    bool is_float = false;
    if (!at_end() && peek() == '.') {
        is_float = true;
        ++pos_;
        const size_t digits = pos_;
        while (!at_end() && is_digit(peek())) {
            // nonzero matters only when the exponent overflows: "0.000e99999999999" must give zero
            // rather than an out-of-range error.
            nonzero |= peek() != '0';
            ++pos_;
        }
        // "1." at the end of input fails with EofWhileParsingValue, while "1.x" fails with
        // InvalidNumber at the 'x'.
        if (pos_ == digits) return peek_error(at_end() ? Code::EofWhileParsingValue : Code::InvalidNumber);
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        is_float = true;
        ++pos_;
        bool positive_exp = true;
        // For example "1e" fails with EofWhileParsingValue, and "1e+x" fails with InvalidNumber at
        // the 'x'.
        if (!at_end() && (peek() == '+' || peek() == '-')) positive_exp = text_[pos_++] == '+';
        if (at_end()) return error(Code::EofWhileParsingValue);
        const unsigned char first = static_cast<unsigned char>(text_[pos_++]);
        if (!is_digit(first)) return error(Code::InvalidNumber);
        int32_t exp = first - '0';
        while (!at_end() && is_digit(peek())) {
            int32_t digit = peek() - '0';
            ++pos_;
            // The exponent is accumulated in int32_t, so only exponents past 2147483647 reach this
            // branch. For instance "1e-99999999999" gives 0.0 and "-1e-99999999999" gives -0.0,
            // while a smaller exponent such as "1e400" overflows in decimal_to_double instead.
            if (__builtin_mul_overflow(exp, 10, &exp) || __builtin_add_overflow(exp, digit, &exp)) {
                // An exponent beyond 32 bits: infinite unless the number is zero or shrinks to zero.
                if (nonzero && positive_exp) return error(Code::NumberOutOfRange);
                while (!at_end() && is_digit(peek())) ++pos_;
                builder_.number(positive ? 0.0 : -0.0);
                return {};
            }
        }
    }

    // Without a fraction or exponent and within 64 bits, the number stays an integer. A positive
    // one is passed as unsigned; a negative one up to 2^63 becomes an int64_t; a larger negative
    // one becomes a rounded double.
    if (!is_float && !too_long) {
        if (positive) {
            builder_.unsigned_integer(significand);
        } else if (significand == 0) {
            builder_.number(-0.0);  // "-0" is the float negative zero
        } else if (significand <= uint64_t(INT64_MAX) + 1) {
            // The negation is done in unsigned arithmetic, so 2^63 wraps exactly to INT64_MIN
            // without signed overflow.
            builder_.integer(int64_t(uint64_t(0) - significand));
        } else {
            builder_.number(-static_cast<double>(significand));
        }
        return {};
    }
    // The whole span from start is passed, including the sign, fraction and exponent.
    DecimalFloat f = decimal_to_double(text_.substr(start, pos_ - start));
    if (f.overflow) return error(Code::NumberOutOfRange);
    builder_.number(f.value);
    return {};
}

// On entry pos_ is just after the opening quote. The outer loop alternates a fast eight-byte skip
// with a byte loop that checks each multi-byte UTF-8 sequence, and it stops at a quote, a
// backslash or a control byte.
template <class Builder>
Result<std::string_view, JsonReadError> JsonParser<Builder>::parse_string() {
    const size_t n = text_.size();
    size_t start = pos_;
    bool copied = false;
    // Clearing here is what makes any earlier view into scratch_ stale.
    scratch_.clear();
    for (;;) {
        while (pos_ + 8 <= n && json_detail::plain_ascii_word(text_.data() + pos_)) pos_ += 8;
        while (pos_ < n) {
            unsigned char b = peek();
            if (b < 0x80) {
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++pos_;
                continue;
            }
            size_t len = utf8::sequence_length(text_.substr(pos_));
            // The bad lead byte is consumed so that the error column points at it.
            if (len == 0) {
                ++pos_;
                return error(Code::InvalidUnicodeCodePoint);
            }
            pos_ += len;
        }
        if (pos_ >= n) return error(Code::EofWhileParsingString);
        const unsigned char b = peek();
        if (b == '"') {
            std::string_view segment = text_.substr(start, pos_ - start);
            ++pos_;
            // A string with no escapes is returned as a view into text_ and is never copied.
            if (!copied) return segment;
            scratch_.append(segment);
            return std::string_view(scratch_);
        }
        if (b == '\\') {
            // The text before the backslash is copied first, and start then restarts after the
            // escape. For example, a\nb builds "a", then a newline, then appends "b" at the
            // closing quote.
            scratch_.append(text_.substr(start, pos_ - start));
            copied = true;
            ++pos_;
            ANVIL_TRY(parse_escape());
            start = pos_;
            continue;
        }
        ++pos_;
        // Consumed before the error, so the column is that of the control byte.
        return error(Code::ControlCharacterWhileParsingString);
    }
}

// With fewer than four bytes left, pos_ jumps to the end so the error reports the end of input.
// Digits are read most significant first: "00e9" gives 0x00E9. A non-hex byte fails with
// InvalidEscape at that byte.
template <class Builder>
Result<uint16_t, JsonReadError> JsonParser<Builder>::decode_hex_escape() {
    if (pos_ + 4 > text_.size()) {
        pos_ = text_.size();
        return error(Code::EofWhileParsingString);
    }
    uint16_t n = 0;
    for (int i = 0; i < 4; ++i) {
        int v = json_detail::hex_value(static_cast<unsigned char>(text_[pos_++]));
        if (v < 0) return error(Code::InvalidEscape);
        n = uint16_t((n << 4) | v);
    }
    return n;
}

template <class Builder>
Result<void, JsonReadError> JsonParser<Builder>::parse_escape() {
    if (at_end()) return error(Code::EofWhileParsingString);
    switch (text_[pos_++]) {
        case '"': scratch_ += '"'; return {};
        case '\\': scratch_ += '\\'; return {};
        case '/': scratch_ += '/'; return {};
        case 'b': scratch_ += '\b'; return {};
        case 'f': scratch_ += '\f'; return {};
        case 'n': scratch_ += '\n'; return {};
        case 'r': scratch_ += '\r'; return {};
        case 't': scratch_ += '\t'; return {};
        case 'u': break;
        default: return error(Code::InvalidEscape);
    }
    const uint16_t n1 = ANVIL_TRY(decode_hex_escape());
    // A value in the trailing-surrogate range that appears on its own is rejected with this code.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        utf8::encode(scratch_, n1);
        return {};
    }
    // A leading surrogate must be followed by the escape of a trailing one.
    for (char expected : {'\\', 'u'}) {
        if (at_end()) return error(Code::EofWhileParsingString);
        if (text_[pos_++] != expected) return error(Code::UnexpectedEndOfHexEscape);
    }
    const uint16_t n2 = ANVIL_TRY(decode_hex_escape());
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
    utf8::encode(scratch_, ((char32_t(n1 - 0xD800) << 10) | char32_t(n2 - 0xDC00)) + 0x10000);
    return {};
}

template <class Builder>
JsonReadError JsonParser<Builder>::error_at(Code code, size_t index) const {
    std::string_view before = text_.substr(0, index);
    size_t last_newline = before.rfind('\n');
    size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    uint64_t line = 1;
    for (size_t i = 0; i < line_start; ++i) line += text_[i] == '\n';
    return JsonReadError{code, line, index - line_start};
}

}  // namespace anvil::stdlib
