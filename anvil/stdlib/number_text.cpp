/*
 * Turns decimal texts into doubles: `parse_float_text` strips a sign, accepts the words for
 * infinity and NaN, checks the rest with `valid_decimal` and passes it to `decimal_to_double`,
 * which takes the correctly rounded value from `std::from_chars`. When `from_chars` reports the
 * result out of range, `magnitude` rescans the text to tell overflow from underflow, because the
 * error alone does not say which.
 */
#include "anvil/stdlib/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace anvil::stdlib {

namespace {

// `lower` must already be lowercase; only ASCII 'A' to 'Z' in `text` are folded, so "INF" and
// "Inf" both match "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The decimal exponent of the first non-zero digit of a valid decimal text whose parse went out
// of range; the sign tells overflow from underflow.
long magnitude(std::string_view text) {
    // Worked: "0012.5e3" has its first non-zero digit at position 2 of 4 integer digits, so m = 4
    // - 2 - 1 = 1 and the result is 1 + 3 = 4; "0.004e-400" gets m = -3 from the third fraction
    // digit, so the result is -403.
    size_t i = text[0] == '-' ? 1 : 0;
    long int_digits = 0, first_nonzero = -1, position = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++position) {
        ++int_digits;
        if (first_nonzero < 0 && text[i] != '0') first_nonzero = position;
    }
    long m;
    if (first_nonzero >= 0) {
        m = int_digits - first_nonzero - 1;
        if (i < text.size() && text[i] == '.') ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
    } else {
        m = 0;
        if (i < text.size() && text[i] == '.') {
            ++i;
            long k = 0;
            for (; i < text.size() && is_digit(text[i]); ++i, ++k) {
                // Only the first non-zero fraction digit sets m; `m == 0` still means unset here,
                // because this branch only ever makes m negative.
                if (m == 0 && text[i] != '0') m = -(k + 1);
            }
        }
    }
    long exp = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // The cap keeps `exp * 10` from overflowing `long` on very long exponents; a capped
            // exponent is already far outside the double range either way.
            if (exp < 1'000'000'000) exp = exp * 10 + (text[i] - '0');
        }
        if (negative) exp = -exp;
    }
    return m + exp;
}

bool valid_decimal(std::string_view text) {
    size_t i = 0, n = text.size();
    if (i < n && text[i] == '-') ++i;
    size_t int_start = i;
    while (i < n && is_digit(text[i])) ++i;
    size_t int_digits = i - int_start, frac_digits = 0;
    if (i < n && text[i] == '.') {
        size_t frac_start = ++i;
        while (i < n && is_digit(text[i])) ++i;
        frac_digits = i - frac_start;
    }
    // Rejects a lone "-", ".", "-." and the empty text.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exp_start = i;
        while (i < n && is_digit(text[i])) ++i;
        if (i == exp_start) return false;
    }
    return i == n;
}

}  // namespace

DecimalFloat decimal_to_double(std::string_view text) {
    double value = 0.0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // `from_chars` leaves `value` untouched on this error, so the result is built here. A
        // non-negative decimal exponent means too large; a negative one means too small, which
        // gives zero with the text's sign.
        if (magnitude(text) >= 0) return {0.0, true};
        return {text[0] == '-' ? -0.0 : 0.0, false};
    }
    return {value, false};
}

std::optional<double> parse_float_text(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // Reached with a second sign, as in "+-1" or "--1", or with a sign and nothing after it.
    if (body.empty() || body[0] == '-' || body[0] == '+') return std::nullopt;
    // The decimal reader takes a leading '-' but no '+': point it at the text without the '+'.
    std::string_view decimal = negative ? text : body;
    if (!valid_decimal(decimal)) return std::nullopt;
    DecimalFloat d = decimal_to_double(decimal);
    if (d.overflow) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return d.value;
}

}  // namespace anvil::stdlib
