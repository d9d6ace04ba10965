/*
 * Forwards each user data operation to the cell's methods table and supplies the defaults a table
 * gets for slots it does not override. Field and index access without an override fail with
 * MethodUnimplemented naming the slot. Iteration and coercions default to "nothing" rather than an
 * error. A cell without a table fails with NoMethods for access and iteration, but simply gives no
 * coercion. Destruction, finalization and tracing of the payload go through the per-type
 * PayloadOps chosen when the cell was created.
 */
#include "anvil/vm/user_data.hpp"

#include "anvil/vm/context.hpp"

namespace anvil::vm {

Result<Value, RuntimeError> UserDataMethods::get_field(Context&, UserData&, String*) {
    return unexpected(RuntimeError(MethodUnimplemented{"get_field"}));
}

Result<void, RuntimeError> UserDataMethods::set_field(Context&, UserData&, String*, const Value&) {
    return unexpected(RuntimeError(MethodUnimplemented{"set_field"}));
}

Result<Value, RuntimeError> UserDataMethods::get_index(Context&, UserData&, std::span<const Value>) {
    return unexpected(RuntimeError(MethodUnimplemented{"get_index"}));
}

Result<void, RuntimeError> UserDataMethods::set_index(Context&, UserData&, std::span<const Value>, const Value&) {
    return unexpected(RuntimeError(MethodUnimplemented{"set_index"}));
}

// A success holding an empty optional, not an error, so a type that never overrides this counts as
// not iterable.
Result<std::optional<WithIterator>, RuntimeError> UserDataMethods::with_iter(Context&, UserData&) {
    return std::optional<WithIterator>();
}

std::optional<String*> UserDataMethods::coerce_string(Context&, UserData&) { return std::nullopt; }
std::optional<int64_t> UserDataMethods::coerce_integer(Context&, UserData&) { return std::nullopt; }
std::optional<double> UserDataMethods::coerce_float(Context&, UserData&) { return std::nullopt; }

// For an inline payload destroy runs ~T in place; for a boxed one it deletes the separate
// allocation.
UserData::~UserData() { ops_->destroy(payload()); }

void UserData::finalize(gc::Arena& arena) {
    ops_->finalize(payload(), arena);
    // Gives back the sizeof(T) that create reported with add_external; a 32-byte boxed payload
    // adds 32 there and removes 32 here. Inline payloads never reported anything.
    if (boxed_) arena.remove_external(ops_->size);
}

void UserData::set_methods(Context& cx, UserDataMethods* methods) {
    // The barrier on this cell comes before the store; create skips it because its cell is fresh.
    cx.arena().write_barrier(this);
    methods_ = methods;
}

Result<Value, RuntimeError> UserData::get_field(Context& cx, String* key) {
    if (!methods_) return unexpected(RuntimeError(NoMethods{}));
    return methods_->get_field(cx, *this, key);
}

Result<void, RuntimeError> UserData::set_field(Context& cx, String* key, const Value& value) {
    if (!methods_) return unexpected(RuntimeError(NoMethods{}));
    return methods_->set_field(cx, *this, key, value);
}

Result<Value, RuntimeError> UserData::get_index(Context& cx, std::span<const Value> indexes) {
    if (!methods_) return unexpected(RuntimeError(NoMethods{}));
    return methods_->get_index(cx, *this, indexes);
}

Result<void, RuntimeError> UserData::set_index(Context& cx, std::span<const Value> indexes, const Value& value) {
    if (!methods_) return unexpected(RuntimeError(NoMethods{}));
    return methods_->set_index(cx, *this, indexes, value);
}

Result<std::optional<WithIterator>, RuntimeError> UserData::with_iter(Context& cx) {
    // Unlike a table's default with_iter, a cell with no table at all is an error here.
    if (!methods_) return unexpected(RuntimeError(NoMethods{}));
    return methods_->with_iter(cx, *this);
}

std::optional<String*> UserData::coerce_string(Context& cx) {
    return methods_ ? methods_->coerce_string(cx, *this) : std::nullopt;
}

std::optional<int64_t> UserData::coerce_integer(Context& cx) {
    return methods_ ? methods_->coerce_integer(cx, *this) : std::nullopt;
}

std::optional<double> UserData::coerce_float(Context& cx) {
    return methods_ ? methods_->coerce_float(cx, *this) : std::nullopt;
}

void UserData::trace(gc::Tracer& t) const {
    t.mark(methods_);
    // The payload hook does nothing when T has no trace member.
    ops_->trace(payload(), t);
}

}  // namespace anvil::vm
