/*
 * Writes each standard library error's message by appending fixed text and decimal numbers to the
 * caller's string.
 */
#include "anvil/stdlib/errors.hpp"

#include <charconv>

namespace anvil::stdlib {

void append_int(std::string& out, int64_t v) {
    // 24 bytes hold the longest 64-bit decimal, which is 20 characters for -9223372036854775808 or
    // 18446744073709551615, so `to_chars` cannot run out of room and `r.ptr` marks the end of the
    // digits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_uint(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void ArrayIndexError::display(std::string& out) const {
    out += "index ";
    append_int(out, index);
    out += " out of range of array with length ";
    append_uint(out, array_len);
}

void ArrayRangeError::display(std::string& out) const {
    out += "index ";
    append_int(out, index);
    out += " and count ";
    append_int(out, count);
    out += " out of range of array with length ";
    append_uint(out, array_len);
}

void OutOfGridRangeError::display(std::string& out) const {
    out += "index [";
    append_uint(out, x);
    out += ", ";
    append_uint(out, y);
    out += "] out of range of grid size ";
    append_uint(out, width);
    out += 'x';
    append_uint(out, height);
}

void IntegerParseError::display(std::string& out) const {
    // A reason outside the four cases appends nothing.
    switch (reason) {
        case Reason::Empty: out += "cannot parse integer from empty string"; return;
        case Reason::InvalidDigit: out += "invalid digit found in string"; return;
        case Reason::PosOverflow: out += "number too large to fit in target type"; return;
        case Reason::NegOverflow: out += "number too small to fit in target type"; return;
    }
}

void Utf8Error::display(std::string& out) const {
    // A nonzero length names a bad sequence. Zero means the bytes ended partway through a
    // sequence, and then only the index is given. For example, valid_up_to 5 with error_len 2
    // gives "invalid utf-8 sequence of 2 bytes from index 5".
    if (error_len != 0) {
        out += "invalid utf-8 sequence of ";
        append_uint(out, error_len);
        out += " bytes from index ";
    } else {
        out += "incomplete utf-8 byte sequence from index ";
    }
    append_uint(out, valid_up_to);
}

void NestingTooDeep::display(std::string& out) const {
    out += "value nested more than ";
    append_uint(out, limit);
    out += " levels deep, cannot ";
    out += what;
}


}  // namespace anvil::stdlib
