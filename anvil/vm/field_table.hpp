#pragma once
// The field table of a script object: interned `String` keys (compared by cell) to values, kept in
// insertion order. Keys and values live in two parallel arrays of one block, so a lookup scans a
// dense array of key pointers. Small tables are only scanned and stay free of holes (a removal
// closes the gap); past `kScanLimit` entries an open-addressing index over the positions, hashed by
// the key cell's address, takes over, and a removal leaves a hole that iteration skips until the
// table compacts.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "anvil/vm/string.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class FieldTable {
public:
    // Tables up to this many entries are scanned; larger ones are indexed.
    static constexpr uint32_t kScanLimit = 8;

    FieldTable() = default;
    FieldTable(const FieldTable& other);
    FieldTable& operator=(const FieldTable& other);
    FieldTable(FieldTable&& other) noexcept { take(other); }
    FieldTable& operator=(FieldTable&& other) noexcept;
    ~FieldTable() { release(); }

    size_t size() const { return live_; }
    // True when the next new key needs a new block (grown, or compacted when half are holes).
    bool full() const { return used_ == capacity_; }
    bool empty() const { return live_ == 0; }

    const Value* find(const String* key) const {
        if (const Value* v = scan(key)) return v;
        return index_ ? find_indexed(key) : nullptr;
    }
    // The probe of an unindexed table: null when the key is absent or the table is indexed.
    [[gnu::always_inline]] const Value* scan(const String* key) const {
        // `scan_` is the entry count of an unindexed table and 0 once an index exists.
        for (uint32_t i = 0; i < scan_; ++i)
            if (keys_[i] == key) return values_ + i;
        return nullptr;
    }
    const Value* find_indexed(const String* key) const;  // null when the table has no index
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
        for (uint32_t i = 0; i < used_; ++i)
            if (keys_[i]) f(keys_[i], values_[i]);
    }

    // Bytes held outside the owning cell.
    size_t heap_bytes() const {
        return size_t(capacity_) * (sizeof(Value) + sizeof(String*)) + (index_ ? size_t(index_mask_ + 1) * sizeof(uint32_t) : 0);
    }
    // Whether lookups go through the index (for tests and benchmarks).
    bool indexed() const { return index_ != nullptr; }

    void trace(gc::Tracer& t) const {
        for (uint32_t i = 0; i < used_; ++i) {
            if (!keys_[i]) continue;
            t.mark(keys_[i]);
            values_[i].trace(t);
        }
    }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = UINT32_MAX;  // index slot of a removed entry

    size_t slot_for(const String* key) const;  // index slot holding key, or the first empty slot
    void grow_from(const FieldTable& from, size_t capacity);  // from's live entries into a new block
    void rebuild_index();                      // a fresh index over the entries, or none when small
    void take(FieldTable& other);
    void release();

    Value* values_ = nullptr;  // capacity_ values, then capacity_ key pointers, in one block
    String** keys_ = nullptr;  // null for a removed entry (indexed tables only)
    uint32_t scan_ = 0;        // used_ while unindexed, 0 with an index
    uint32_t used_ = 0;        // entries stored, holes included
    uint32_t live_ = 0;
    uint32_t capacity_ = 0;
    uint32_t* index_ = nullptr;  // index_mask_ + 1 slots: kEmpty, kRemoved or entry position + 1
    uint32_t index_mask_ = 0;
    uint32_t index_used_ = 0;  // slots not empty (live or removed)
};

}  // namespace anvil::vm
