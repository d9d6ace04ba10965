#pragma once
// The registry: one lazily created singleton per native type, kept on the heap for as long as the
// heap lives. Native libraries keep their heap-resident state here (builtin tables, user data
// methods, the standard library's magic set, the host's lent state).
//
// A singleton type T is constructible from `Context&` and, when it holds heap references, has a
// `void trace(gc::Tracer&) const`. Its constructor may ask for other singletons, never for T
// itself ("singleton creation depends on itself").
//
// A singleton that holds heap references lives in a cell the collector may already have traced,
// so storing a new reference into it needs that cell's write barrier. `singleton<T>` therefore
// gives such a T only as `const T&`; changes go through `singleton_mut<T>`, a borrow that barriers
// the holding cell when it is taken. The borrow lasts for one mutation: no collection step may run
// while it is held, so the one barrier covers every store made through it. Types without heap
// references come back as `T&` from `singleton<T>` as well.
//
// Each singleton type draws a small number once per process, the first time any registry is asked
// for it; a registry keeps its cells in a vector by that number, so finding one is an index.

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/type_id.hpp"

namespace anvil::vm {

class Context;

class SingletonCell : public gc::Cell {
public:
    explicit SingletonCell(TypeId id) : id_(id) {}
    TypeId id() const { return id_; }

private:
    TypeId id_;
};

// Whether a singleton type holds heap references (and so traces them).
template <class T>
concept TracedSingleton = requires(const T& v, gc::Tracer& tr) { v.trace(tr); };

template <class T>
class SingletonOf final : public SingletonCell {
public:
    SingletonOf(TypeId id, Context& cx) : SingletonCell(id), value(cx) {}
    void trace(gc::Tracer& t) const override {
        if constexpr (TracedSingleton<T>) value.trace(t);
    }
    T value;
    BorrowFlag borrow;
};

// A mutable borrow of one singleton (see the file comment). Two borrows of the same singleton at
// once stop the program ("already borrowed: BorrowMutError").
template <class T>
class SingletonMut {
public:
    T& operator*() const { return cell_->value; }
    T* operator->() const { return &cell_->value; }
    T& get() const { return cell_->value; }

private:
    friend class Registry;
    explicit SingletonMut(SingletonOf<T>* cell) : cell_(cell), borrow_(cell->borrow) {}

    SingletonOf<T>* cell_;
    ExclusiveBorrow borrow_;
};

namespace registry_detail {
// The next unused singleton number (thread-safe).
uint32_t next_singleton_index();

template <class T>
uint32_t singleton_index() {
    static const uint32_t index = next_singleton_index();
    return index;
}
}  // namespace registry_detail

class Registry final : public gc::Cell {
public:
    // The singleton of T, created on first use; read-only when T holds heap references.
    template <class T>
    std::conditional_t<TracedSingleton<T>, const T&, T&> singleton(Context& cx) {
        SingletonOf<T>* cell = cell_of<T>(cx);
        cell->borrow.check_readable();
        return cell->value;
    }

    // The singleton of T for changing it: its cell is barriered and exclusively borrowed.
    template <class T>
    SingletonMut<T> singleton_mut(Context& cx) {
        SingletonOf<T>* cell = cell_of<T>(cx);
        cx.arena().write_barrier(cell);
        return SingletonMut<T>(cell);
    }

    // Whether T's singleton exists (created and not still being created).
    template <class T>
    bool contains() const {
        const uint32_t index = registry_detail::singleton_index<T>();
        return index < entries_.size() && entries_[index].cell != nullptr;
    }
    // The singletons created or being created.
    size_t size() const { return size_; }

    void trace(gc::Tracer& t) const override;

private:
    // Removes T's entry when its creation did not finish.
    class CreationGuard {
    public:
        CreationGuard(Registry& r, uint32_t index) : r_(r), index_(index) {}
        ~CreationGuard() { r_.abandon(index_); }

    private:
        Registry& r_;
        uint32_t index_;
    };

    struct Entry {
        SingletonCell* cell = nullptr;
        bool creating = false;
    };

    template <class T>
    SingletonOf<T>* cell_of(Context& cx) {
        const uint32_t index = registry_detail::singleton_index<T>();
        if (index < entries_.size()) [[likely]] {
            if (SingletonCell* found = entries_[index].cell) [[likely]]
                return static_cast<SingletonOf<T>*>(found);
        }
        return create<T>(cx, index);
    }

    template <class T>
    [[gnu::noinline]] SingletonOf<T>* create(Context& cx, uint32_t index) {
        const TypeId id = type_id_of<T>();
        reserve(cx, index);
        CreationGuard guard(*this, index);
        auto* cell = make_cell<T>(cx, id);
        fill(cx, index, id, cell);
        return cell;
    }

    template <class T>
    static SingletonOf<T>* make_cell(Context& cx, TypeId id) {
        return cx.arena().template make<SingletonOf<T>>(id, cx);
    }

    // Marks `index` as being created; fatal when it is already (creation depends on itself).
    void reserve(Context& cx, uint32_t index);
    void fill(Context& cx, uint32_t index, TypeId id, SingletonCell* cell);
    void abandon(uint32_t index);

    BorrowFlag borrow_;
    std::vector<Entry> entries_;  // by singleton number
    size_t size_ = 0;
};


}  // namespace anvil::vm
