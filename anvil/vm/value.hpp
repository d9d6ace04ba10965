#pragma once
// Value: the 16-byte tagged record every script datum is. Scalars live inline; the six heap kinds
// refer to cells of the script heap, so copying a Value shares the cell.

#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/gc/arena.hpp"

namespace anvil::vm {

class String;
class Object;
class Array;
class Closure;
class Callback;
class UserData;
class Context;
class ExternValue;

enum class Tag : uint8_t {
    Undefined = 0,
    Boolean = 1,
    Integer = 2,
    Float = 3,
    String = 4,
    Object = 5,
    Array = 6,
    Closure = 7,
    Callback = 8,
    UserData = 9,
};

// The kind name every type error and conversion prints.
std::string_view kind_name(Tag tag);

class Value {
public:
    constexpr Value() : tag_(Tag::Undefined), bits_(0) {}

    static constexpr Value undefined() { return Value(); }
    static constexpr Value boolean(bool b) { return Value(Tag::Boolean, uint64_t(b)); }
    static constexpr Value integer(int64_t i) { return Value(Tag::Integer, uint64_t(i)); }
    static Value number(double f) {
        Value v;
        v.tag_ = Tag::Float;
        v.f_ = f;
        return v;
    }
    static Value string(String* s) { return Value(Tag::String, as_cell(s)); }
    static Value object(Object* o) { return Value(Tag::Object, as_cell(o)); }
    static Value array(Array* a) { return Value(Tag::Array, as_cell(a)); }
    static Value closure(Closure* c) { return Value(Tag::Closure, as_cell(c)); }
    static Value callback(Callback* c) { return Value(Tag::Callback, as_cell(c)); }
    static Value user_data(UserData* u) { return Value(Tag::UserData, as_cell(u)); }
    // A copy that outlives the heap (strings keep a counted reference to their bytes).
    ExternValue to_owned() const;

    // Interns `text` and returns it as a string value.
    static Value new_string(Context& cx, std::string_view text);

    Tag tag() const { return tag_; }
    std::string_view kind_name() const { return vm::kind_name(tag_); }

    bool is_undefined() const { return tag_ == Tag::Undefined; }
    bool is_boolean() const { return tag_ == Tag::Boolean; }
    bool is_integer() const { return tag_ == Tag::Integer; }
    bool is_float() const { return tag_ == Tag::Float; }
    bool is_number() const { return tag_ == Tag::Integer || tag_ == Tag::Float; }
    bool is_string() const { return tag_ == Tag::String; }
    bool is_object() const { return tag_ == Tag::Object; }
    bool is_array() const { return tag_ == Tag::Array; }
    bool is_closure() const { return tag_ == Tag::Closure; }
    bool is_callback() const { return tag_ == Tag::Callback; }
    bool is_user_data() const { return tag_ == Tag::UserData; }
    bool is_heap() const { return uint8_t(tag_) >= uint8_t(Tag::String); }

    bool as_boolean() const { return bits_ != 0; }
    int64_t as_integer() const { return int64_t(bits_); }
    double as_float() const { return f_; }
    String* as_string() const { return reinterpret_cast<String*>(cell_); }
    Object* as_object() const { return reinterpret_cast<Object*>(cell_); }
    Array* as_array() const { return reinterpret_cast<Array*>(cell_); }
    Closure* as_closure() const { return reinterpret_cast<Closure*>(cell_); }
    Callback* as_callback() const { return reinterpret_cast<Callback*>(cell_); }
    UserData* as_user_data() const { return reinterpret_cast<UserData*>(cell_); }
    // The heap cell of a heap-kind value, else null.
    gc::Cell* cell() const { return is_heap() ? cell_ : nullptr; }

    // Same kind and same payload bits (heap kinds: same cell). Not the script's `==`.
    bool identical(const Value& o) const { return tag_ == o.tag_ && bits_ == o.bits_; }

    void trace(gc::Tracer& t) const {
        if (is_heap()) t.mark(cell_);
    }

    // "`text`" for scalars, "`undefined`", "<object 0x...>" for heap kinds: the form error
    // messages embed.
    void quoted(std::string& out) const;
    std::string quoted() const;
    // The same without backticks.
    void display(std::string& out) const;
    std::string display() const;

    // Copies `from` into `to` the way values are written: the tag byte and the eight payload bytes
    // apart (two loads, two stores), never as one 16-byte move. A value built in place (an
    // operator's result, a new boolean) is stored as those two pieces, and is mostly copied right
    // after (pushed, stored in a field or a captured variable). A 16-byte load over two narrower
    // stores still in the store buffer cannot take its data from them and waits until they reach
    // the cache (tens of cycles); loads that match the stores are served at once. The paths that
    // copy values a script has just written use this form; a plain assignment (one 16-byte move)
    // stays right for values written long before, such as constants. `to` may be `from`.
    [[gnu::always_inline]] friend void copy_value(Value& to, const Value& from) {
        const Tag tag = from.tag_;
        const uint64_t bits = from.bits_;
        to.tag_ = tag;
        to.bits_ = bits;
    }

private:
    // Heap kinds derive from gc::Cell alone, so a cell pointer and the derived pointer are the
    // same address; the cast avoids needing the complete types here.
    template <class T>
    static gc::Cell* as_cell(T* p) { return reinterpret_cast<gc::Cell*>(p); }

    constexpr Value(Tag tag, uint64_t bits) : tag_(tag), bits_(bits) {}
    Value(Tag tag, gc::Cell* cell) : tag_(tag), cell_(cell) {}

    Tag tag_;
    union {
        uint64_t bits_;
        double f_;
        gc::Cell* cell_;
    };
};

static_assert(sizeof(Value) == 16, "Value must stay 16 bytes");

Value into_value_integer(int64_t n);

// Appends "<kind 0x...>" for a heap cell.
void display_cell(std::string& out, Tag tag, uintptr_t address);

}  // namespace anvil::vm
