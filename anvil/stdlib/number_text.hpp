#pragma once
// Decimal texts to 64-bit floats, correctly rounded, for `real` and the JSON reader.

#include <optional>
#include <string_view>

namespace anvil::stdlib {

// An ASCII digit (no locale, no other scripts' digits).
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct DecimalFloat {
    double value;  // the nearest double; ±0 on underflow; unspecified when `overflow`
    bool overflow; // the magnitude is beyond the largest double
};

// `text` must be an optional '-', digits with an optional point and fraction digits (digits on at
// least one side), and an optional exponent ('e' or 'E', optional sign, digits).
DecimalFloat decimal_to_double(std::string_view text);

// The grammar of `real`: an optional sign, then either a decimal as above or one of the words
// "inf", "infinity", "nan" in any letter case; nothing else, no spaces. Overflow gives infinity.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace anvil::stdlib
