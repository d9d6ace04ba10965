/*
 * Converts compile-time constants to and from virtual machine values, compares them by exact
 * payload, and renders them as debug text. Booleans and integers share the integer slot of the
 * union, which is why several switches treat the two alike. float_debug and quote_text format the
 * float and string payloads for debug().
 */
#include "anvil/compiler/front_end/constant.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "anvil/vm/string.hpp"

namespace anvil::compiler {

vm::Value Constant::to_value() const {
    switch (kind_) {
    case Kind::Undefined: return vm::Value::undefined();
    case Kind::Boolean: return vm::Value::boolean(as_boolean());
    case Kind::Integer: return vm::Value::integer(integer_);
    case Kind::Float: return vm::Value::number(float_);
    case Kind::String: return vm::Value::string(string_);
    }
    // Reached only for a kind value outside the enumeration, so the function never falls off its
    // end.
    return vm::Value::undefined();
}

std::optional<Constant> Constant::from_value(const vm::Value& v) {
    switch (v.tag()) {
    case vm::Tag::Undefined: return Constant::undefined();
    case vm::Tag::Boolean: return Constant::boolean(v.as_boolean());
    case vm::Tag::Integer: return Constant::integer(v.as_integer());
    case vm::Tag::Float: return Constant::number(v.as_float());
    case vm::Tag::String: return Constant::string(v.as_string());
    // Any other tag, such as a heap object, has no constant form.
    default: return std::nullopt;
    }
}

bool Constant::identical(const Constant& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Undefined: return true;
    case Kind::Boolean:
    // A boolean stores 0 or 1 in the integer slot, so one comparison serves both kinds.
    case Kind::Integer: return integer_ == o.integer_;
    // Comparing bytes makes 0.0 and -0.0 differ and lets a NaN match a NaN with the same bits,
    // unlike `==`.
    case Kind::Float: return std::memcmp(&float_, &o.float_, sizeof float_) == 0;
    // Interned strings compare by pointer.
    case Kind::String: return string_ == o.string_;
    }
    return false;
}

std::string float_debug(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero is handled here so that its sign shows: `-0.0 == 0` holds, and only signbit tells the
    // two apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: "-d.ddde[+-]XX".
    char buf[64];
    // Shortest round-trip output, e.g. 1234.5 gives "1.2345e+03".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, size_t(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e))
        if (ch != '.') digits += ch;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // std::from_chars does not accept a leading '+', so it is dropped first.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    double magnitude = std::fabs(value);
    if (magnitude >= 1e16 || magnitude < 1e-4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return out;
    }
    // Fixed notation places the point by the exponent. "1.2345e+03" has digits "12345" and
    // exponent 3, so the last branch gives "1234.5". "1e+02" has 3 >= 1 digit, so the middle
    // branch pads it to "100.0". "1.2e-04" takes the first branch and gives "0." + "000" + "12".
    if (exponent < 0) {
        out += "0.";
        out.append(size_t(-exponent - 1), '0');
        out += digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
        out += digits;
        out.append(size_t(exponent) + 1 - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, size_t(exponent) + 1);
        out += '.';
        out.append(digits, size_t(exponent) + 1);
    }
    return out;
}

std::string quote_text(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    // Bytes are read unsigned so that those of 0x80 and above are copied unchanged rather than
    // caught by the control-character test.
    for (unsigned char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            if (ch < 0x20 || ch == 0x7F) {
                out += "\\u{";
                if (ch >= 0x10) out += kHex[ch >> 4];
                out += kHex[ch & 0xF];
                out += '}';
            } else {
                out += char(ch);
            }
        }
    }
    out += '"';
    return out;
}

std::string Constant::debug() const {
    switch (kind_) {
    case Kind::Undefined: return "Undefined";
    case Kind::Boolean: return as_boolean() ? "Boolean(true)" : "Boolean(false)";
    case Kind::Integer: return "Integer(" + std::to_string(integer_) + ")";
    case Kind::Float: return "Float(" + float_debug(float_) + ")";
    case Kind::String: return "String(" + quote_text(string_->view()) + ")";
    }
    return {};
}

}  // namespace anvil::compiler
