/*
 * Implements field and index reads and writes by dispatching on the target's tag. Indexes go
 * through index_to_key for objects and to_array_index for arrays, and user data gets the raw key
 * or index list. Object writes pass through set_object_field, which checks the heap ceiling before
 * a field table grows and again after the write.
 */
#include "anvil/vm/access.hpp"

#include <charconv>
#include <string>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::vm {

std::optional<String*> index_to_key(Context& cx, const Value& index) {
    switch (index.tag()) {
        case Tag::Boolean: return intern_string(cx, index.as_boolean() ? "true" : "false");
        case Tag::Integer: {
            // The decimal text of any int64 is at most 20 characters, so 24 bytes hold the longest
            // value and to_chars cannot run out of room.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, index.as_integer());
            return intern_string(cx, std::string_view(buf, size_t(r.ptr - buf)));
        }
        case Tag::Float: {
            std::string text;
            format_float_display(text, index.as_float());
            return intern_string(cx, text);
        }
        // A string index is already a key and is returned as it stands.
        case Tag::String: return index.as_string();
        case Tag::UserData: return index.as_user_data()->coerce_string(cx);
        default: return std::nullopt;
    }
}

std::optional<uint64_t> to_array_index(const Value& index) {
    if (!is_numeric(index)) return std::nullopt;
    int64_t i = numeric_to_integer(index);
    // Only negative results are refused here. The numeric check above has already turned away
    // every non-numeric kind.
    if (i < 0) return std::nullopt;
    return uint64_t(i);
}

Result<Value, RuntimeError> get_field(Context& cx, const Value& target, String* key) {
    switch (target.tag()) {
        case Tag::Object:
            // An absent named field is an error here, unlike get_index on an object, which reads
            // undefined.
            if (std::optional<Value> v = target.as_object()->get_field(key)) return *v;
            return unexpected(RuntimeError(OpError::no_such_field(target, Value::string(key))));
        case Tag::UserData: return target.as_user_data()->get_field(cx, key);
        default: return unexpected(RuntimeError(OpError::bad_object(target)));
    }
}

namespace {

// A new key in a full table doubles it: that growth is refused before it is made, as one large
// allocation, so the error leaves the heap under its ceiling and the running call its headroom to
// handle it.
Result<void, RuntimeError> set_object_field(Context& cx, Object* object, String* key, const Value& value) {
    // The shared borrow lives only in the inner block, so it is released before set_field changes
    // the object.
    size_t growth = 0;
    {
        const Object::Ref ref = object->borrow();
        const FieldTable& fields = ref.fields();
        if (fields.full() && !fields.find(key)) growth = fields.heap_bytes();
    }
    // A failed reservation returns before set_field runs, so the object keeps its old fields.
    if (growth > 0) ANVIL_TRY(reserve_heap(cx.arena(), growth));
    object->set_field(cx, key, value);
    return check_heap(cx.arena());  // a new key
}

}  // namespace

Result<void, RuntimeError> set_field(Context& cx, const Value& target, String* key, const Value& value) {
    switch (target.tag()) {
        case Tag::Object: return set_object_field(cx, target.as_object(), key, value);
        case Tag::UserData: return target.as_user_data()->set_field(cx, key, value);
        default: return unexpected(RuntimeError(OpError::bad_object(target)));
    }
}

Result<Value, RuntimeError> get_index(Context& cx, const Value& target, std::span<const Value> indexes) {
    switch (target.tag()) {
        case Tag::UserData: return target.as_user_data()->get_index(cx, indexes);
        case Tag::Array: {
            // An array takes exactly one index, so a[i, j] fails before any conversion.
            if (indexes.size() != 1) return unexpected(RuntimeError(OpError::not_multi_indexable(target)));
            std::optional<uint64_t> i = to_array_index(indexes[0]);
            if (!i) return unexpected(RuntimeError(OpError::bad_index(target, indexes[0])));
            // The shared borrow is held across the bounds check and the read, and the element is
            // copied into the returned Value before the borrow ends.
            Array::Ref values = target.as_array()->borrow();
            // Reading past the end is a bounds error, not undefined. For example, an array of size
            // 3 read at index 3 fails.
            if (*i >= values.size()) return unexpected(RuntimeError(ArrayBoundsError{*i}));
            return values[size_t(*i)];
        }
        case Tag::Object: {
            if (indexes.size() != 1) return unexpected(RuntimeError(OpError::not_multi_indexable(target)));
            std::optional<String*> key = index_to_key(cx, indexes[0]);
            if (!key) return unexpected(RuntimeError(OpError::bad_index(target, indexes[0])));
            return target.as_object()->get_field(*key).value_or(Value());
        }
        default: return unexpected(RuntimeError(OpError::not_indexable(target)));
    }
}

Result<void, RuntimeError> set_index(Context& cx, const Value& target, std::span<const Value> indexes,
                                     const Value& value) {
    switch (target.tag()) {
        case Tag::UserData: return target.as_user_data()->set_index(cx, indexes, value);
        case Tag::Array: {
            if (indexes.size() != 1) return unexpected(RuntimeError(OpError::not_multi_indexable(target)));
            std::optional<uint64_t> i = to_array_index(indexes[0]);
            if (!i) return unexpected(RuntimeError(OpError::bad_index(target, indexes[0])));
            // Bounds and heap limits are checked inside set_growing, which may extend the array
            // with undefined.
            return target.as_array()->set_growing(cx, *i, value);
        }
        case Tag::Object: {
            if (indexes.size() != 1) return unexpected(RuntimeError(OpError::not_multi_indexable(target)));
            std::optional<String*> key = index_to_key(cx, indexes[0]);
            if (!key) return unexpected(RuntimeError(OpError::bad_index(target, indexes[0])));
            // Going through set_object_field gives a[k] = v the same heap checks as a.k = v.
            return set_object_field(cx, target.as_object(), *key, value);
        }
        default: return unexpected(RuntimeError(OpError::not_indexable(target)));
    }
}

}  // namespace anvil::vm
