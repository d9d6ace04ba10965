/*
 * Keeps the registry's table of singleton cells consistent while a singleton is built: `reserve`
 * marks an entry as in creation, `fill` stores the finished cell and `abandon` undoes an
 * unfinished creation, each under the registry's exclusive borrow.
 */
#include "anvil/vm/registry.hpp"

#include <atomic>

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

namespace registry_detail {
uint32_t next_singleton_index() {
    static std::atomic<uint32_t> next{0};
    // Relaxed order is enough because callers need only distinct numbers.
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace registry_detail

void Registry::reserve(Context& cx, uint32_t index) {
    cx.arena().write_barrier(this);
    ExclusiveBorrow b(borrow_);
    if (index >= entries_.size()) entries_.resize(index + 1);
    Entry& entry = entries_[index];
    if (entry.creating) fatal("singleton creation depends on itself");
    // `size_` counts an entry from reservation on, so it includes creations in progress.
    entry.creating = true;
    ++size_;
}

void Registry::fill(Context& cx, uint32_t index, TypeId id, SingletonCell* cell) {
    cx.arena().write_barrier(this);
    ExclusiveBorrow b(borrow_);
    if (index >= entries_.size() || !entries_[index].creating)
        fatal("registry entry vanished while its singleton was created");
    if (cell->id() != id) fatal("registry singleton filed under another type");
    entries_[index] = Entry{cell, false};
}

// The creation guard calls this on every exit; after `fill` the flag is already clear and nothing
// changes.
void Registry::abandon(uint32_t index) {
    ExclusiveBorrow b(borrow_);
    if (index < entries_.size() && entries_[index].creating) {
        entries_[index].creating = false;
        --size_;
    }
}

void Registry::trace(gc::Tracer& t) const {
    for (const Entry& entry : entries_)
        if (entry.cell) t.mark(entry.cell);
}

}  // namespace anvil::vm
