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

#include <concepts>
#include <type_traits>
#include <unordered_map>
#include <utility>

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
        auto it = entries_.find(type_id_of<T>());
        return it != entries_.end() && it->second != nullptr;
    }
    size_t size() const { return entries_.size(); }

    void trace(gc::Tracer& t) const override;

private:
    // Removes T's entry when its creation did not finish.
    class CreationGuard {
    public:
        CreationGuard(Registry& r, TypeId id) : r_(r), id_(id) {}
        ~CreationGuard() { r_.abandon(id_); }

    private:
        Registry& r_;
        TypeId id_;
    };

    template <class T>
    SingletonOf<T>* cell_of(Context& cx) {
        const TypeId id = type_id_of<T>();
        if (SingletonCell* found = lookup(id)) return static_cast<SingletonOf<T>*>(found);
        reserve(cx, id);
        CreationGuard guard(*this, id);
        auto* cell = make_cell<T>(cx, id);
        fill(cx, id, cell);
        return cell;
    }

    template <class T>
    static SingletonOf<T>* make_cell(Context& cx, TypeId id) {
        return cx.arena().template make<SingletonOf<T>>(id, cx);
    }

    // The singleton cell of `id`, or null when absent; fatal while it is being created.
    SingletonCell* lookup(TypeId id) const;
    void reserve(Context& cx, TypeId id);
    void fill(Context& cx, TypeId id, SingletonCell* cell);
    void abandon(TypeId id);

    BorrowFlag borrow_;
    std::unordered_map<TypeId, SingletonCell*, TypeIdHash> entries_;  // null while being created
};


}  // namespace anvil::vm
