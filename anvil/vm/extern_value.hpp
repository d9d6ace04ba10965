#pragma once
// ExternValue: a copy of a Value that lives outside the heap. Strings keep a counted reference to
// their bytes; heap kinds keep only the cell's identity, to be displayed and never followed.

#include <cstdint>
#include <string>

#include "anvil/vm/string.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class ExternValue {
public:
    ExternValue() = default;
    static ExternValue from(const Value& v);

    Tag tag() const { return tag_; }
    std::string_view kind_name() const { return vm::kind_name(tag_); }
    bool as_boolean() const { return bits_ != 0; }
    int64_t as_integer() const { return int64_t(bits_); }
    double as_float() const { return f_; }
    std::string_view as_string() const { return str_.view(); }
    uintptr_t address() const { return uintptr_t(bits_); }

    void quoted(std::string& out) const;
    std::string quoted() const;
    void display(std::string& out) const;
    std::string display() const;

private:
    Tag tag_ = Tag::Undefined;
    union {
        uint64_t bits_ = 0;
        double f_;
    };
    BytesRef str_;
};

}  // namespace anvil::vm
