/*
 * Formats doubles and floats by first taking the shortest round-trip decimal digits from
 * std::to_chars. The digits are then laid out positionally, or in scientific notation for the JSON
 * form when the exponent is large or small. Each template is built for double and for float, so
 * each type uses its own shortest digits. NaN, sign, infinity and zero are written before any
 * digits are taken.
 */
#include "anvil/vm/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace anvil::vm {

namespace {

// Shortest round-trip digits of |value| (no leading zeros) and the decimal exponent of the first
// digit: value = 0.d1d2d3... * 10^(exp + 1). The digits are the shortest that read back to the
// same value of the argument's own type, so a float gives "0.1" where its double gives
// "0.10000000149011612".
struct Digits {
    char digits[32];
    int count;
    int exp;
};

template <class F>
Digits shortest_digits(F value) {
    char buf[64];
    // Scientific to_chars without a precision gives the shortest round-trip text: 1234.5 gives
    // "1.2345e+03", which is collected as digits 12345, with the '.' skipped, and exponent 3.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    Digits d{};
    char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
    }
    if (p < res.ptr) {
        const char* e = p + 1;
        // from_chars does not accept a leading '+', so it is stepped over.
        if (*e == '+') ++e;
        std::from_chars(e, res.ptr, d.exp);
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    return d;
}

// Writes the digits positionally (no exponent). With `keep_fraction`, a whole number gets ".0".
void positional(std::string& out, const Digits& d, bool keep_fraction) {
    // Example: 0.00123 has digits 123 and exponent -3, so it is written as "0.", then two zeros,
    // then 123.
    if (d.exp < 0) {
        out += "0.";
        out.append(size_t(-d.exp - 1), '0');
        out.append(d.digits, size_t(d.count));
        return;
    }
    int int_digits = d.exp + 1;
    // Example: 1500 has digits 15 and exponent 3, so four integer digits: "15" padded with "00".
    // 12.5 has digits 125 and exponent 1, so it splits as "12.5".
    if (d.count <= int_digits) {
        out.append(d.digits, size_t(d.count));
        out.append(size_t(int_digits - d.count), '0');
        if (keep_fraction) out += ".0";
    } else {
        out.append(d.digits, size_t(int_digits));
        out += '.';
        out.append(d.digits + int_digits, size_t(d.count - int_digits));
    }
}

template <class F>
void display_form(std::string& out, F value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // NaN is handled first, so it never gets a sign; signbit makes -0 print as "-0".
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    positional(out, shortest_digits(value), false);
}

template <class F>
void json_form(std::string& out, F value, ExponentSign sign = ExponentSign::Always) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) {
        out += "Infinity";
        return;
    }
    if (value == 0) {
        out += "0.0";
        return;
    }
    Digits d = shortest_digits(value);
    // Example: 1e16 has exponent 16 and is written "1e+16"; 1.5e-7 has digits 15 and exponent -7
    // and is written "1.5e-7".
    if (d.exp > 15 || d.exp < -5) {
        out += d.digits[0];
        if (d.count > 1) {
            out += '.';
            out.append(d.digits + 1, size_t(d.count - 1));
        }
        char exp[8];
        int e = d.exp < 0 ? -d.exp : d.exp;
        out += 'e';
        if (d.exp < 0) out += '-';
        else if (sign == ExponentSign::Always) out += '+';
        auto r = std::to_chars(exp, exp + sizeof exp, e);
        out.append(exp, r.ptr);
        return;
    }
    positional(out, d, true);
}

}  // namespace

void format_float_display(std::string& out, double value) { display_form(out, value); }

std::string float_display(double value) {
    std::string s;
    format_float_display(s, value);
    return s;
}

void format_float_json(std::string& out, double value, ExponentSign sign) { json_form(out, value, sign); }

std::string float_json(double value) {
    std::string s;
    format_float_json(s, value);
    return s;
}

void format_f32_display(std::string& out, float value) { display_form(out, value); }

std::string f32_display(float value) {
    std::string s;
    format_f32_display(s, value);
    return s;
}

void format_f32_json(std::string& out, float value) { json_form(out, value); }

std::string f32_json(float value) {
    std::string s;
    format_f32_json(s, value);
    return s;
}

}  // namespace anvil::vm
