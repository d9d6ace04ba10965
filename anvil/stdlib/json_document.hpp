#pragma once
// A JSON document: what the reader produces and `value_to_json` builds. Numbers keep the form the
// text had (unsigned or signed integer, or float); an object keeps each key once, in ascending
// byte order.

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace anvil::stdlib {

struct JsonMember;

class JsonValue {
public:
    enum class Kind : uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;

    // Special members are defined below, once JsonMember is complete.
    JsonValue() noexcept;
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    static JsonValue boolean(bool b);
    static JsonValue unsigned_integer(uint64_t u);
    static JsonValue integer(int64_t i);
    static JsonValue number(double f);
    static JsonValue string(std::string s);
    static JsonValue array(Array a);
    // `members` in any order; sorted here, and of repeated keys the last one is kept.
    static JsonValue object(Object members);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    // The scalar accessors read the value of their own kind only (anything else reads as false or
    // zero); the container accessors give an empty text, array or member list for other kinds.
    bool as_boolean() const { return kind_ == Kind::Boolean && scalar_.b; }
    uint64_t as_unsigned() const { return kind_ == Kind::Unsigned ? scalar_.u : 0; }
    int64_t as_signed() const { return kind_ == Kind::Signed ? scalar_.i : 0; }
    double as_float() const { return kind_ == Kind::Float ? scalar_.f : 0.0; }
    const std::string& as_string() const;
    const Array& as_array() const;
    // The elements of an array, to change in place; stops the process for any other kind.
    Array& as_array();
    const Object& as_object() const;
    // The members of an object, to change in place (keys must keep their order); stops the
    // process for any other kind.
    Object& as_object();
    // The member named `key`, or null when absent (objects only).
    const JsonValue* find(std::string_view key) const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    explicit JsonValue(Kind kind) noexcept : kind_(kind) {}
    void destroy() noexcept;
    void take_from(JsonValue&& other) noexcept;
    void copy_from(const JsonValue& other);

    // A document holds many values, so a value keeps only the storage of its own kind: a scalar,
    // or one text, array or member list.
    Kind kind_ = Kind::Null;
    union {
        union {
            bool b;
            uint64_t u;
            int64_t i;
            double f;
        } scalar_;
        std::string string_;
        Array array_;
        Object object_;
    };
};

struct JsonMember {
    std::string key;
    JsonValue value;

    JsonMember() = default;
    // Builds the key and the value in place, from anything they are made from (a text view, a
    // moved value).
    template <class Key, class Value>
    JsonMember(Key&& k, Value&& v) : key(std::forward<Key>(k)), value(std::forward<Value>(v)) {}

    friend bool operator==(const JsonMember& a, const JsonMember& b) { return a.key == b.key && a.value == b.value; }
};

// Defined once JsonMember is complete (a JsonValue holds a vector of them).
inline JsonValue::JsonValue() noexcept : kind_(Kind::Null), scalar_{} {}
inline JsonValue::JsonValue(const JsonValue& other) : kind_(Kind::Null), scalar_{} { copy_from(other); }
inline JsonValue::JsonValue(JsonValue&& other) noexcept : kind_(Kind::Null), scalar_{} { take_from(std::move(other)); }
inline JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        destroy();
        take_from(std::move(copy));
    }
    return *this;
}
inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    if (kind_ < Kind::String) {
        // A scalar has no parts that `other` could lie in.
        take_from(std::move(other));
    } else {
        // `other` may be a part of this value, so it moves out before this value is released.
        JsonValue taken(std::move(other));
        destroy();
        take_from(std::move(taken));
    }
    return *this;
}
inline JsonValue::~JsonValue() { destroy(); }

inline void JsonValue::destroy() noexcept {
    switch (kind_) {
        case Kind::String: string_.~basic_string(); break;
        case Kind::Array: array_.~vector(); break;
        case Kind::Object: object_.~vector(); break;
        default: break;
    }
    kind_ = Kind::Null;
    scalar_.u = 0;
}

inline void JsonValue::take_from(JsonValue&& other) noexcept {
    // This value is released (null) on entry; `other` is left null.
    switch (other.kind_) {
        case Kind::String: new (&string_) std::string(std::move(other.string_)); break;
        case Kind::Array: new (&array_) Array(std::move(other.array_)); break;
        case Kind::Object: new (&object_) Object(std::move(other.object_)); break;
        default: scalar_ = other.scalar_; break;
    }
    kind_ = other.kind_;
    other.destroy();
}

inline void JsonValue::copy_from(const JsonValue& other) {
    // This value is released (null) on entry.
    switch (other.kind_) {
        case Kind::String: new (&string_) std::string(other.string_); break;
        case Kind::Array: new (&array_) Array(other.array_); break;
        case Kind::Object: new (&object_) Object(other.object_); break;
        default: scalar_ = other.scalar_; break;
    }
    kind_ = other.kind_;
}

inline JsonValue JsonValue::boolean(bool b) {
    JsonValue v(Kind::Boolean);
    v.scalar_.b = b;
    return v;
}
inline JsonValue JsonValue::unsigned_integer(uint64_t u) {
    JsonValue v(Kind::Unsigned);
    v.scalar_.u = u;
    return v;
}
inline JsonValue JsonValue::integer(int64_t i) {
    JsonValue v(Kind::Signed);
    v.scalar_.i = i;
    return v;
}
inline JsonValue JsonValue::number(double f) {
    JsonValue v(Kind::Float);
    v.scalar_.f = f;
    return v;
}
inline JsonValue JsonValue::string(std::string s) {
    JsonValue v;
    new (&v.string_) std::string(std::move(s));
    v.kind_ = Kind::String;
    return v;
}
inline JsonValue JsonValue::array(Array a) {
    JsonValue v;
    new (&v.array_) Array(std::move(a));
    v.kind_ = Kind::Array;
    return v;
}

// Builds a document from the events the JSON reader and the value walker hand out: values wait
// on a stack until their array or object closes.
class JsonDocumentBuilder {
public:
    void null() { values_.emplace_back(); }
    void boolean(bool b) { values_.push_back(JsonValue::boolean(b)); }
    void unsigned_integer(uint64_t u) { values_.push_back(JsonValue::unsigned_integer(u)); }
    void integer(int64_t i) { values_.push_back(JsonValue::integer(i)); }
    void number(double f) { values_.push_back(JsonValue::number(f)); }
    void string(std::string_view s) { values_.push_back(JsonValue::string(std::string(s))); }
    void key(std::string_view k) { keys_.emplace_back(k); }
    void begin_array() {}
    void begin_object() {}
    void end_array(size_t n);
    void end_object(size_t n);

    // The finished document.
    JsonValue take() { return std::move(values_.back()); }

private:
    std::vector<JsonValue> values_;
    std::vector<std::string> keys_;
};

// Sorts members by key bytes, keeping the last of repeated keys.
void normalize_members(JsonValue::Object& members);

// The compact text: no white space, keys in their stored order, floats in the JSON float form
// ("1.0", "1e+16"), non-finite floats as null.
void write_json(std::string& out, const JsonValue& value);
std::string to_json_text(const JsonValue& value);
// A string in double quotes with the JSON escapes (\" \\ \b \t \n \f \r, other control
// characters as \u00xx); everything else, non-ASCII included, unchanged.
void write_json_string(std::string& out, std::string_view s);

}  // namespace anvil::stdlib
