/*
 * Turns values into text and into owned copies. display writes plain text: strings as their bytes,
 * scalars through scalar_text, heap cells as "<kind 0xaddress>". quoted wraps the display form in
 * backticks, except for heap kinds other than strings, which print only their cell form. Value and
 * ExternValue share scalar_text and display_cell, so both give the same text for the same datum.
 */
#include "anvil/vm/value.hpp"

#include <charconv>

#include "anvil/vm/extern_value.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

std::string_view kind_name(Tag tag) {
    switch (tag) {
        case Tag::Undefined: return "undefined";
        case Tag::Boolean: return "boolean";
        case Tag::Integer: return "integer";
        case Tag::Float: return "float";
        case Tag::String: return "string";
        case Tag::Object: return "object";
        case Tag::Array: return "array";
        case Tag::Closure: return "closure";
        case Tag::Callback: return "callback";
        case Tag::UserData: return "userdata";
    }
    // Reached only for a tag byte outside the enum, since the switch covers all ten tags.
    return "undefined";
}

Value into_value_integer(int64_t n) { return Value::integer(n); }

void display_cell(std::string& out, Tag tag, uintptr_t address) {
    // UserData and any tag not listed here print as "<user_data ".
    switch (tag) {
        case Tag::Object: out += "<object "; break;
        case Tag::Array: out += "<array "; break;
        case Tag::Closure: out += "<closure "; break;
        case Tag::Callback: out += "<callback "; break;
        default: out += "<user_data "; break;
    }
    // Room for the 16 hex digits of a 64-bit address, in lowercase without padding: an array cell
    // at 0x7f10 prints "<array 0x7f10>".
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, uint64_t(address), 16);
    out += "0x";
    out.append(buf, r.ptr);
    out += '>';
}

namespace {

void append_integer(std::string& out, int64_t v) {
    // Enough for the 20 characters of the most negative int64, sign included.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes a scalar's plain text; false for heap kinds and undefined.
template <class V>
bool scalar_text(std::string& out, const V& v) {
    switch (v.tag()) {
        case Tag::Boolean: out += v.as_boolean() ? "true" : "false"; return true;
        case Tag::Integer: append_integer(out, v.as_integer()); return true;
        case Tag::Float: format_float_display(out, v.as_float()); return true;
        // Undefined and String also land here; display handles both before calling.
        default: return false;
    }
}

}  // namespace

void Value::display(std::string& out) const {
    if (tag_ == Tag::Undefined) out += "undefined";
    else if (tag_ == Tag::String) out += as_string()->view();
    else if (!scalar_text(out, *this)) display_cell(out, tag_, reinterpret_cast<uintptr_t>(cell_));
}

void Value::quoted(std::string& out) const {
    // An integer 5 becomes "`5`" and a string ab becomes "`ab`", but an array becomes "<array
    // 0x...>" with no backticks.
    if (is_heap() && tag_ != Tag::String) {
        display_cell(out, tag_, reinterpret_cast<uintptr_t>(cell_));
        return;
    }
    out += '`';
    display(out);
    out += '`';
}

std::string Value::display() const {
    std::string s;
    display(s);
    return s;
}

std::string Value::quoted() const {
    std::string s;
    quoted(s);
    return s;
}

ExternValue Value::to_owned() const { return ExternValue::from(*this); }

ExternValue ExternValue::from(const Value& v) {
    ExternValue e;
    e.tag_ = v.tag();
    switch (v.tag()) {
        case Tag::Undefined: break;
        case Tag::Boolean: e.bits_ = v.as_boolean(); break;
        case Tag::Integer: e.bits_ = uint64_t(v.as_integer()); break;
        case Tag::Float: e.f_ = v.as_float(); break;
        case Tag::String: e.str_ = BytesRef(v.as_string()->view()); break;
        // Heap kinds other than strings keep only the cell address in bits_, which display_cell
        // later prints.
        default: e.bits_ = reinterpret_cast<uintptr_t>(v.cell()); break;
    }
    return e;
}

void ExternValue::display(std::string& out) const {
    if (tag_ == Tag::Undefined) out += "undefined";
    else if (tag_ == Tag::String) out += str_.view();
    else if (!scalar_text(out, *this)) display_cell(out, tag_, address());
}

void ExternValue::quoted(std::string& out) const {
    // The same test as is_heap with strings excluded, since every heap kind's tag is String or
    // above.
    if (uint8_t(tag_) > uint8_t(Tag::String)) {
        display_cell(out, tag_, address());
        return;
    }
    out += '`';
    display(out);
    out += '`';
}

std::string ExternValue::display() const {
    std::string s;
    display(s);
    return s;
}

std::string ExternValue::quoted() const {
    std::string s;
    quoted(s);
    return s;
}

}  // namespace anvil::vm
