#pragma once
// The field table of a script object: interned `String` keys (compared by cell) to values, kept in
// insertion order. Small tables are scanned; larger ones add an open-addressing index over the
// entries. A removed entry leaves a hole that iteration skips until the table compacts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "anvil/vm/string.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class FieldTable {
public:
    struct Entry {
        String* key;  // null for a removed entry
        Value value;
    };

    FieldTable() = default;

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    const Value* find(const String* key) const {
        if (!index_.empty()) return find_indexed(key);
        for (const Entry& e : entries_)
            if (e.key == key) return &e.value;
        return nullptr;
    }
    Value* find(const String* key) { return const_cast<Value*>(static_cast<const FieldTable*>(this)->find(key)); }
    // Inserts the key at the end, or replaces the value of an existing key in place.
    // Returns true when the key is new.
    bool set(String* key, const Value& value);
    std::optional<Value> remove(const String* key);
    void clear();
    void reserve(size_t n);

    // Entries in insertion order.
    template <class F>
    void for_each(F&& f) const {
        for (const Entry& e : entries_)
            if (e.key) f(e.key, e.value);
    }
    // The entries as stored, holes (null keys) included, in insertion order.
    const std::vector<Entry>& raw_entries() const { return entries_; }

    // Bytes held outside the owning cell.
    size_t heap_bytes() const { return entries_.capacity() * sizeof(Entry) + index_.capacity() * sizeof(uint32_t); }

    void trace(gc::Tracer& t) const {
        for (const Entry& e : entries_) {
            if (!e.key) continue;
            t.mark(e.key);
            e.value.trace(t);
        }
    }

private:
    static constexpr size_t kScanLimit = 8;  // tables this small have no index
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = UINT32_MAX;  // index slot of a removed entry

    size_t slot_for(const String* key) const;  // index slot holding key, or of its first empty slot
    const Value* find_indexed(const String* key) const;
    void rebuild();                            // drops holes and rebuilds the index

    std::vector<Entry> entries_;
    std::vector<uint32_t> index_;  // 0 empty, kRemoved, else entry position + 1
    size_t live_ = 0;
    size_t index_used_ = 0;  // index slots not empty (live or removed)
};

}  // namespace anvil::vm
