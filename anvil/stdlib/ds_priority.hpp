#pragma once
// `ds_priority`: a priority queue of values (a binary max-heap on float priorities under the IEEE
// total order; the values take no part in the order).

#include <cstdint>
#include <span>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::stdlib {

struct DsPriority {
    struct Entry {
        vm::Value value;
        double priority;
    };

    uint64_t id;
    BorrowFlag borrow;
    std::vector<Entry> heap;
    vm::ExternalBytes external;  // the entries' memory, for the collector's pacing

    explicit DsPriority(uint64_t id) : id(id) {}
    DsPriority(DsPriority&& o) noexcept : id(o.id), heap(std::move(o.heap)), external(o.external) {}
    void trace(gc::Tracer& t) const {
        for (const Entry& e : heap) e.value.trace(t);
    }
    void account(gc::Arena& arena) { external.update(arena, heap.capacity() * sizeof(Entry)); }
    void finalize(gc::Arena& arena) { external.release(arena); }

    void push(const vm::Value& value, double priority);
    // The value of greatest priority, removed; nothing when empty.
    std::optional<vm::Value> pop();
};

// `ds_priority_create`, `ds_priority_add`, `ds_priority_clear`, `ds_priority_destroy`,
// `ds_priority_size`, `ds_priority_delete_max`.
std::span<const BuiltinEntry> ds_priority_builtins();

}  // namespace anvil::stdlib
