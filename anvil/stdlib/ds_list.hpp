#pragma once
// `ds_list`: a growable list of values with index access (reading past the end gives undefined,
// writing past it extends the list).

#include <cstdint>
#include <span>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::stdlib {

// A list's values count for the collector's pacing: whoever changes `values` (the builtins, the
// host's appends) calls `account` afterwards.
struct DsList {
    uint64_t id;
    BorrowFlag borrow;  // guards `values` for one operation at a time
    std::vector<vm::Value> values;
    vm::ExternalBytes external;

    explicit DsList(uint64_t id) : id(id) {}
    DsList(DsList&& o) noexcept : id(o.id), values(std::move(o.values)), external(o.external) {}
    void trace(gc::Tracer& t) const {
        for (const vm::Value& v : values) v.trace(t);
    }
    void account(gc::Arena& arena) { external.update(arena, values.capacity() * sizeof(vm::Value)); }
    void finalize(gc::Arena& arena) { external.release(arena); }
};

// `ds_list_create`, `ds_list_add`, `ds_list_find_index`, `ds_list_delete`, `ds_list_size`,
// `ds_list_clear`.
std::span<const BuiltinEntry> ds_list_builtins();

}  // namespace anvil::stdlib
