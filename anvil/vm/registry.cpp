#include "anvil/vm/registry.hpp"

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

SingletonCell* Registry::lookup(TypeId id) const {
    SharedBorrow b(borrow_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    if (!it->second) fatal("singleton creation depends on itself");
    if (it->second->id() != id) fatal("registry singleton filed under another type");
    return it->second;
}

void Registry::reserve(Context& cx, TypeId id) {
    cx.arena().write_barrier(this);
    ExclusiveBorrow b(borrow_);
    entries_.emplace(id, nullptr);
}

void Registry::fill(Context& cx, TypeId id, SingletonCell* cell) {
    cx.arena().write_barrier(this);
    ExclusiveBorrow b(borrow_);
    auto it = entries_.find(id);
    if (it == entries_.end()) fatal("registry entry vanished while its singleton was created");
    it->second = cell;
    if (cell->id() != id) fatal("registry singleton filed under another type");
}

void Registry::abandon(TypeId id) {
    ExclusiveBorrow b(borrow_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second == nullptr) entries_.erase(it);
}

void Registry::trace(gc::Tracer& t) const {
    for (const auto& [id, cell] : entries_) t.mark(cell);
}

}  // namespace anvil::vm
