#pragma once
// The error kinds the standard library raises into scripts, beside the virtual machine's own
// (`TypeError`, `BadUserDataType`, `MethodUnimplemented`, `MagicReadOnly`, `MessageError`). Each
// displays exactly the message a script sees.

#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/vm/error.hpp"

namespace anvil::stdlib {

struct ArrayIndexError {
    static constexpr std::string_view kind_name = "ArrayIndexError";
    int64_t index;
    uint64_t array_len;
    void display(std::string& out) const;
};

struct ArrayRangeError {
    static constexpr std::string_view kind_name = "ArrayRangeError";
    int64_t index;
    int64_t count;
    uint64_t array_len;
    void display(std::string& out) const;
};

struct RngLockError {
    static constexpr std::string_view kind_name = "RngLockError";
    void display(std::string& out) const { out += "rng is currently locked"; }
    void debug(std::string& out) const { out += kind_name; }
};

struct OutOfGridRangeError {
    static constexpr std::string_view kind_name = "OutOfGridRangeError";
    uint64_t x, y, width, height;
    void display(std::string& out) const;
};

// Why `value_to_int64` could not read a text as a decimal integer.
struct IntegerParseError {
    static constexpr std::string_view kind_name = "ParseIntError";
    enum class Reason : uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };
    Reason reason;
    void display(std::string& out) const;
};

// Bytes that are not UTF-8: `error_len` is 0 when the text ends inside a sequence.
struct Utf8Error {
    static constexpr std::string_view kind_name = "Utf8Error";
    uint64_t valid_up_to;
    uint8_t error_len;
    void display(std::string& out) const;
};

// A failure while a template placeholder's value was written: the inner error shows through.
struct ToStringError {
    static constexpr std::string_view kind_name = "ToStringError";
    vm::RuntimeError inner;
    void display(std::string& out) const { inner.message(out); }
};

struct FmtError {
    static constexpr std::string_view kind_name = "FmtError";
    std::string what;
    void display(std::string& out) const { out += what; }
};

// Script data nested deeper than a recursive walk (formatting, JSON) may go.
struct NestingTooDeep {
    static constexpr std::string_view kind_name = "NestingTooDeep";
    std::string_view what;  // a static text: "format", "convert to JSON"
    uint32_t limit;
    void display(std::string& out) const;
};

using vm::TooLarge;

// Appends a decimal integer.
void append_int(std::string& out, int64_t v);
void append_uint(std::string& out, uint64_t v);

}  // namespace anvil::stdlib
