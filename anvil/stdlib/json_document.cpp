/*
 * Holds the out-of-line parts of JsonValue and the document builder, and writes a document as
 * compact text. JsonValue::object passes its members through normalize_members, so every object
 * built that way is sorted by key bytes with each key once; find's binary search and equality
 * depend on that. Const accessors fall back to shared empty statics for the wrong kind, while the
 * mutable ones stop the process. The builder pops finished elements or members off its stacks and
 * wraps them, and write_json recurses through the tree, writing keys in their stored order.
 */
#include "anvil/stdlib/json_document.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "anvil/stdlib/errors.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/float_text.hpp"

namespace anvil::stdlib {

void normalize_members(JsonValue::Object& members) {
    // Members built in order (most objects the host builds) need neither the sort nor its buffer.
    const auto out_of_order = std::adjacent_find(members.begin(), members.end(), [](const JsonMember& a, const JsonMember& b) {
        // !(a < b) is true for equal keys as well as descending ones, so a repeated key also
        // forces the sort.
        return !(a.key < b.key);
    });
    if (out_of_order == members.end()) return;
    // Stable, so equal keys keep their input order and the last of each run is the latest one
    // given.
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    // Of a run of equal keys the last (the latest in the text) wins.
    auto out = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
        auto next = it + 1;
        // Keeps an element only when the next key differs. For keys b,a,b the sort gives a,b,b;
        // the first b is skipped and a and the second b are kept.
        if (next != members.end() && next->key == it->key) continue;
        if (out != it) *out = std::move(*it);
        ++out;
    }
    members.erase(out, members.end());
}

JsonValue JsonValue::object(Object members) {
    normalize_members(members);
    JsonValue v;
    // The default value's active member is the scalar, so the member list is built in place before
    // kind_ names it.
    new (&v.object_) Object(std::move(members));
    v.kind_ = Kind::Object;
    return v;
}

namespace {

// Static empties, so the references handed out for the wrong kind stay valid for the life of the
// program.
const std::string kNoText;
const JsonValue::Array kNoElements;
const JsonValue::Object kNoMembers;

}  // namespace

const std::string& JsonValue::as_string() const { return kind_ == Kind::String ? string_ : kNoText; }
const JsonValue::Array& JsonValue::as_array() const { return kind_ == Kind::Array ? array_ : kNoElements; }
const JsonValue::Object& JsonValue::as_object() const { return kind_ == Kind::Object ? object_ : kNoMembers; }

JsonValue::Array& JsonValue::as_array() {
    if (kind_ != Kind::Array) anvil::fatal("a JSON value that is not an array was changed as one");
    return array_;
}

JsonValue::Object& JsonValue::as_object() {
    if (kind_ != Kind::Object) anvil::fatal("a JSON value that is not an object was changed as one");
    return object_;
}

void JsonDocumentBuilder::end_array(size_t n) {
    // The top n values are the array's elements in order; they are moved out before the stack
    // shrinks.
    JsonValue::Array items(std::make_move_iterator(values_.end() - ptrdiff_t(n)), std::make_move_iterator(values_.end()));
    values_.resize(values_.size() - n);
    values_.push_back(JsonValue::array(std::move(items)));
}

void JsonDocumentBuilder::end_object(size_t n) {
    JsonValue::Object members;
    members.reserve(n);
    const size_t first_value = values_.size() - n, first_key = keys_.size() - n;
    // Keys and values pair up in order; object() then sorts them and drops earlier repeated keys.
    for (size_t i = 0; i < n; ++i) members.push_back({std::move(keys_[first_key + i]), std::move(values_[first_value + i])});
    values_.resize(first_value);
    keys_.resize(first_key);
    values_.push_back(JsonValue::object(std::move(members)));
}

const JsonValue* JsonValue::find(std::string_view key) const {
    // For a non-object this is the empty list, so find gives null.
    const Object& members = as_object();
    // A binary search, correct only because objects are kept sorted by key bytes.
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const JsonMember& m, std::string_view k) { return std::string_view(m.key) < k; });
    return it != members.end() && it->key == key ? &it->value : nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case JsonValue::Kind::Null: return true;
        case JsonValue::Kind::Boolean: return a.scalar_.b == b.scalar_.b;
        case JsonValue::Kind::Unsigned: return a.scalar_.u == b.scalar_.u;
        case JsonValue::Kind::Signed: return a.scalar_.i == b.scalar_.i;
        // Bit patterns, so -0.0 and 0.0 differ and a NaN equals itself.
        case JsonValue::Kind::Float: return std::memcmp(&a.scalar_.f, &b.scalar_.f, sizeof(double)) == 0;
        case JsonValue::Kind::String: return a.string_ == b.string_;
        // Vector comparison recurses through this operator element by element; sorted keys make
        // objects with the same members compare equal whatever order they were given in.
        case JsonValue::Kind::Array: return a.array_ == b.array_;
        case JsonValue::Kind::Object: return a.object_ == b.object_;
    }
    return false;
}

namespace {

void write_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // run marks the start of the stretch not yet copied, so plain bytes go out in chunks instead
    // of one at a time.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x20 up except quote and backslash pass unchanged, including DEL and bytes of
        // 0x80 and above.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(s.substr(run));
    out += '"';
}

}  // namespace

void write_json_string(std::string& out, std::string_view s) { write_string(out, s); }

void write_json(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: out += "null"; return;
        case JsonValue::Kind::Boolean: out += value.as_boolean() ? "true" : "false"; return;
        case JsonValue::Kind::Unsigned: append_uint(out, value.as_unsigned()); return;
        case JsonValue::Kind::Signed: append_int(out, value.as_signed()); return;
        case JsonValue::Kind::Float:
            // Non-finite floats become null here, whereas ValueWalker refuses them unless it has a
            // callback.
            if (std::isfinite(value.as_float())) vm::format_float_json(out, value.as_float());
            else out += "null";
            return;
        case JsonValue::Kind::String: write_string(out, value.as_string()); return;
        case JsonValue::Kind::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue& v : value.as_array()) {
                if (!first) out += ',';
                first = false;
                write_json(out, v);
            }
            out += ']';
            return;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            bool first = true;
            for (const JsonMember& m : value.as_object()) {
                if (!first) out += ',';
                first = false;
                write_string(out, m.key);
                out += ':';
                write_json(out, m.value);
            }
            out += '}';
            return;
        }
    }
}

std::string to_json_text(const JsonValue& value) {
    std::string s;
    write_json(s, value);
    return s;
}

}  // namespace anvil::stdlib
