#pragma once
// Constant: the compiler's compile-time value. It is the payload of literal expressions, of
// constant instructions and static variables in the intermediate form, of prototype constants and
// the value enum variants are computed in.

#include <cstdint>
#include <optional>
#include <string>

#include "anvil/vm/value.hpp"

namespace anvil::vm {
class String;
}

namespace anvil::compiler {

class Constant {
public:
    enum class Kind : uint8_t { Undefined, Boolean, Integer, Float, String };

    constexpr Constant() : kind_(Kind::Undefined), integer_(0) {}
    static constexpr Constant undefined() { return Constant(); }
    static constexpr Constant boolean(bool b) {
        Constant c;
        c.kind_ = Kind::Boolean;
        c.integer_ = b ? 1 : 0;
        return c;
    }
    static constexpr Constant integer(int64_t i) {
        Constant c;
        c.kind_ = Kind::Integer;
        c.integer_ = i;
        return c;
    }
    static Constant number(double f) {
        Constant c;
        c.kind_ = Kind::Float;
        c.float_ = f;
        return c;
    }
    // `s` must be interned; string constants compare by identity.
    static Constant string(vm::String* s) {
        Constant c;
        c.kind_ = Kind::String;
        c.string_ = s;
        return c;
    }

    Kind kind() const { return kind_; }
    bool is_undefined() const { return kind_ == Kind::Undefined; }
    bool is_boolean() const { return kind_ == Kind::Boolean; }
    bool is_integer() const { return kind_ == Kind::Integer; }
    bool is_float() const { return kind_ == Kind::Float; }
    bool is_string() const { return kind_ == Kind::String; }

    bool as_boolean() const { return integer_ != 0; }
    int64_t as_integer() const { return integer_; }
    double as_float() const { return float_; }
    vm::String* as_string() const { return string_; }

    // The script value of the constant, and back (heap kinds other than strings have no
    // constant form).
    vm::Value to_value() const;
    static std::optional<Constant> from_value(const vm::Value& v);

    // Same kind and same payload (floats bit for bit). Not the script's `==`.
    bool identical(const Constant& o) const;

    // "Undefined", "Boolean(true)", "Integer(-3)", "Float(1.0)", "Float(1e16)", "String(\"a\\n\")".
    std::string debug() const;

private:
    Kind kind_;
    union {
        int64_t integer_;
        double float_;
        vm::String* string_;
    };
};

// The shortest text of a float that reads back the same, with a ".0" on whole numbers and an
// exponent at magnitudes of 1e16 and above or below 1e-4: "1.0", "0.0001", "1e-5", "1e16", "-0.0".
std::string float_debug(double value);

// A text in double quotes with `"` and `\` escaped and control characters as \n, \r, \t, \0 or
// \u{...}.
std::string quote_text(std::string_view text);

}  // namespace anvil::compiler
