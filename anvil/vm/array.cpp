/*
 * Creates arrays in the GC arena and reports their vector's heap bytes through ExternalBytes. Each
 * path that can change the capacity calls account afterwards. Writes run the arena's write barrier
 * before taking the exclusive borrow.
 */
#include "anvil/vm/array.hpp"

#include <string>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::vm {

Array* Array::create(Context& cx) { return cx.arena().make<Array>(); }

Array* Array::with_capacity(Context& cx, size_t n) {
    if (n > kMaxArrayLength) {
        fatal("array capacity of " + std::to_string(n) + " values asked for, beyond the limit of " +
              std::to_string(kMaxArrayLength));
    }
    Array* a = cx.arena().make<Array>();
    a->values_.reserve(n);
    a->account(cx.arena());
    return a;
}

Array* Array::from_values(Context& cx, std::vector<Value> values) {
    Array* a = cx.arena().make<Array>();
    a->values_ = std::move(values);
    a->account(cx.arena());
    return a;
}

Array* Array::from_span(Context& cx, std::span<const Value> values) {
    return from_values(cx, std::vector<Value>(values.begin(), values.end()));
}

Array::RefMut Array::borrow_mut(Context& cx) {
    cx.arena().write_barrier(this);
    return RefMut(this, cx.arena());
}

// The holder may have grown or shrunk the vector, so the capacity is accounted again when the
// borrow ends.
Array::RefMut::~RefMut() {
    if (a_) a_->account(*arena_);
}

size_t Array::size() const {
    borrow_.check_readable();
    return values_.size();
}

std::optional<Value> Array::get(size_t i) const {
    borrow_.check_readable();
    if (i >= values_.size()) return std::nullopt;
    return values_[i];
}

void Array::push(Context& cx, const Value& v) {
    cx.arena().write_barrier(this);
    ExclusiveBorrow b(borrow_);
    size_t cap = values_.capacity();
    values_.push_back(v);
    // Bytes are accounted again only when push_back reallocated. A push into spare capacity
    // changes nothing reported.
    if (values_.capacity() != cap) account(cx.arena());
}

Result<void, RuntimeError> Array::set_growing(Context& cx, uint64_t index, const Value& v) {
    if (index >= kMaxArrayLength) return unexpected(RuntimeError(ArrayBoundsError{index}));
    borrow_.check_readable();
    // The reservation happens before any change, so a failure leaves the array as it was. For
    // example, size 2 and index 5 reserve room for 4 more values.
    if (index >= values_.size()) ANVIL_TRY(reserve_heap(cx.arena(), (index + 1 - values_.size()) * sizeof(Value)));
    cx.arena().write_barrier(this);
    ExclusiveBorrow b(borrow_);
    if (index >= values_.size()) {
        // resize fills the new slots with default Values, and account then reports the new
        // capacity.
        values_.resize(size_t(index) + 1);
        account(cx.arena());
    }
    values_[size_t(index)] = v;
    return {};
}

void Array::trace(gc::Tracer& t) const {
    for (const Value& v : values_) v.trace(t);
}

// Reports capacity rather than size, since the vector's allocation also covers its spare room.
void Array::account(gc::Arena& arena) { external_.update(arena, values_.capacity() * sizeof(Value)); }

void Array::finalize(gc::Arena& arena) { external_.release(arena); }

}  // namespace anvil::vm
