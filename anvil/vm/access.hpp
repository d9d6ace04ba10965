#pragma once
// Named and indexed entries of values (a.b, a[i], a[i, j]), as the field and index instructions
// reach them. Objects answer names and indexes from their field table and parent chain (an index
// is turned into a string key, so a[1] and a["1"] are one entry), arrays answer integer indexes and
// grow on write, user data defers to its methods, and every other kind fails.

#include <cstdint>
#include <optional>
#include <span>

#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;
class String;

// The object key an index stands for: "true"/"false", an integer's decimal text, a float's plain
// display text, a string itself, a user data's `coerce_string`; nothing for undefined and the other
// heap kinds. The text is interned, so it is the cell a literal of that text would be.
std::optional<String*> index_to_key(Context& cx, const Value& index);

// An array index: an integer unchanged, a boolean 0 / 1, a float truncated with saturation (NaN 0);
// nothing for other kinds and for negative results.
std::optional<uint64_t> to_array_index(const Value& index);

// Objects: the key along the parent chain, `NoSuchField` when absent. User data: its `get_field`.
// Anything else: `BadObject`.
Result<Value, RuntimeError> get_field(Context& cx, const Value& target, String* key);
// Objects: own table (a parent's field is shadowed). User data: its `set_field`. Else `BadObject`.
Result<void, RuntimeError> set_field(Context& cx, const Value& target, String* key, const Value& value);
// Arrays take exactly one index; objects exactly one, turned into a key (absent reads undefined);
// user data receive the whole list.
Result<Value, RuntimeError> get_index(Context& cx, const Value& target, std::span<const Value> indexes);
// Arrays grow with undefined up to the index; an index at or beyond `kMaxArrayLength` is an
// `ArrayBoundsError` rather than an allocation the heap cannot make, and growth past the heap's
// ceiling a `HeapLimitExceeded`.
Result<void, RuntimeError> set_index(Context& cx, const Value& target, std::span<const Value> indexes,
                                     const Value& value);

}  // namespace anvil::vm
