#pragma once
// `ds_map`: a hash map from any value to any value, read and written with index syntax. Float
// keys that are whole numbers in the integer range become integers, so 3.0 and 3 are one key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::stdlib {

// The key a value stands for: a float equal to its saturating integer truncation becomes that
// integer (negative zero gives 0, 2^63 gives 2^63 - 1); everything else is itself.
vm::Value normalize_map_key(const vm::Value& key);

// The entries of a map: dense, in insertion order until a removal moves the last entry into the
// hole, with an open-addressing index of positions. Keys must be normalized.
class ValueTable {
public:
    struct Entry {
        vm::Value key;
        vm::Value value;
    };

    const vm::Value* find(const vm::Value& key) const;
    // Inserts or replaces in place; true when the table's memory grew.
    bool set(const vm::Value& key, const vm::Value& value);
    std::optional<vm::Value> remove(const vm::Value& key);
    const std::vector<Entry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    // The memory the table holds outside itself.
    size_t heap_bytes() const { return entries_.capacity() * sizeof(Entry) + index_.capacity() * sizeof(uint32_t); }

    void trace(gc::Tracer& t) const;

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    // The index slot that holds the key's entry, or the empty slot where it would go.
    size_t slot_of(const vm::Value& key) const;
    void grow();

    std::vector<Entry> entries_;
    std::vector<uint32_t> index_;  // entry positions; kEmpty for an empty slot
};

struct DsMap {
    uint64_t id;
    BorrowFlag borrow;
    ValueTable table;
    vm::ExternalBytes external;  // the table's memory, for the collector's pacing

    DsMap(uint64_t id) : id(id) {}
    DsMap(DsMap&& o) noexcept : id(o.id), table(std::move(o.table)), external(o.external) {}
    void trace(gc::Tracer& t) const { table.trace(t); }
    void account(gc::Arena& arena) { external.update(arena, table.heap_bytes()); }
    void finalize(gc::Arena& arena) { external.release(arena); }
};

// `ds_map_create`, `ds_map_keys_to_array`, `ds_map_delete`.
std::span<const BuiltinEntry> ds_map_builtins();

}  // namespace anvil::stdlib
