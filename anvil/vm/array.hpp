#pragma once
// The script array: a growable sequence of values behind a borrow flag.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;


class Array final : public gc::Cell {
public:
    class Ref {
    public:
        const std::vector<Value>& values() const { return a_->values_; }
        size_t size() const { return a_->values_.size(); }
        const Value& operator[](size_t i) const { return a_->values_[i]; }

    private:
        friend class Array;
        explicit Ref(const Array* a) : a_(a), borrow_(a->borrow_) {}
        const Array* a_;
        SharedBorrow borrow_;
    };

    // Exclusive, after the write barrier: the holder may change, grow or shrink the values.
    class RefMut {
    public:
        std::vector<Value>& values() const { return a_->values_; }
        ~RefMut();
        RefMut(RefMut&&) = default;

    private:
        friend class Array;
        RefMut(Array* a, gc::Arena& arena) : a_(a), arena_(&arena), borrow_(a->borrow_) {}
        Array* a_;
        gc::Arena* arena_;
        ExclusiveBorrow borrow_;
    };

    static Array* create(Context& cx);
    // Room for `n` values; more than `kMaxArrayLength` stops the program (callers check sizes
    // that scripts drive first).
    static Array* with_capacity(Context& cx, size_t n);
    // Takes over the values in order.
    static Array* from_values(Context& cx, std::vector<Value> values);
    static Array* from_vec(Context& cx, std::vector<Value> values) { return from_values(cx, std::move(values)); }
    static Array* from_span(Context& cx, std::span<const Value> values);

    Ref borrow() const { return Ref(this); }
    RefMut borrow_mut(Context& cx);

    size_t size() const;
    size_t capacity() const { return values_.capacity(); }
    // The dispatch loop's forms: element i (null beyond the end), valid until the array next
    // changes; and the replacement of an existing element after the write barrier (false beyond
    // the end).
    const Value* element(size_t i) const {
        borrow_.check_readable();
        return i < values_.size() ? &values_[i] : nullptr;
    }
    bool replace_element(gc::Arena& arena, size_t i, const Value& v) {
        if (i >= values_.size()) return false;
        if (!borrow_.is_free()) fatal("already borrowed: BorrowMutError");
        arena.write_barrier(this);
        copy_value(values_[i], v);
        return true;
    }
    // Element i, or nothing beyond the end.
    std::optional<Value> get(size_t i) const;
    void push(Context& cx, const Value& v);
    // Stores at `index`, first growing the array with undefined up to it. An index at or beyond
    // `kMaxArrayLength` fails with `ArrayBoundsError`, growth past the heap's ceiling with
    // `HeapLimitExceeded`; either changes nothing.
    Result<void, RuntimeError> set_growing(Context& cx, uint64_t index, const Value& v);

    void trace(gc::Tracer& t) const override;
    void finalize(gc::Arena& arena) override;

private:
    Array() = default;
    friend class gc::Arena;
    void account(gc::Arena& arena);

    BorrowFlag borrow_;
    std::vector<Value> values_;
    ExternalBytes external_;
};

}  // namespace anvil::vm
