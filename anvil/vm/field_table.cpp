/*
 * Keeps a script object's fields in one block, values then key pointers, which grow_from
 * reallocates or compacts, plus an optional open-addressing index of positions that rebuild_index
 * creates, resizes or drops. While the table is scanned, remove closes the gap; once it is
 * indexed, remove leaves a null-key hole that is gone at the next compaction. Copies hold only
 * live entries; moves leave the source empty.
 */
#include "anvil/vm/field_table.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

static_assert(std::is_trivially_copyable_v<Value>, "entries are moved with memcpy");
// The key array starts right after capacity values in the same block, so that address must suit a
// String pointer.
static_assert(alignof(String*) <= alignof(Value) && sizeof(Value) % alignof(String*) == 0);

namespace {

// Stored positions are entry index plus one, which must stay below kRemoved (UINT32_MAX) and can
// never equal kEmpty.
constexpr size_t kMaxEntries = UINT32_MAX - 2;

// Keys are interned and cells never move, so a key's address identifies it. Cells are 16-byte
// aligned: the multiply spreads the address and the fold brings its high bits down to the mask.
size_t identity_hash(const String* key) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 29));
}

}  // namespace

FieldTable::FieldTable(const FieldTable& other) {
    if (other.live_ == 0) return;
    grow_from(other, other.live_);
}

FieldTable& FieldTable::operator=(const FieldTable& other) {
    if (this != &other) {
        FieldTable copy(other);
        release();
        take(copy);
    }
    return *this;
}

FieldTable& FieldTable::operator=(FieldTable&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

void FieldTable::take(FieldTable& other) {
    values_ = other.values_;
    keys_ = other.keys_;
    scan_ = other.scan_;
    used_ = other.used_;
    live_ = other.live_;
    capacity_ = other.capacity_;
    index_ = other.index_;
    index_mask_ = other.index_mask_;
    index_used_ = other.index_used_;
    other.values_ = nullptr;
    other.keys_ = nullptr;
    other.index_ = nullptr;
    other.scan_ = other.used_ = other.live_ = other.capacity_ = other.index_mask_ = other.index_used_ = 0;
}

// Keys share the values block, so one delete frees both; the counts stay for the caller to discard
// or overwrite through take.
void FieldTable::release() {
    ::operator delete(values_);
    ::operator delete(index_);
    values_ = nullptr;
    keys_ = nullptr;
    index_ = nullptr;
}

// Linear probing passes removed slots without reusing them, and it always meets an empty slot
// because set rebuilds before live and removed slots pass three quarters of the index.
size_t FieldTable::slot_for(const String* key) const {
    size_t i = identity_hash(key) & index_mask_;
    for (;;) {
        uint32_t s = index_[i];
        if (s == kEmpty) return i;
        if (s != kRemoved && keys_[s - 1] == key) return i;
        i = (i + 1) & index_mask_;
    }
}

const Value* FieldTable::find_indexed(const String* key) const {
    if (!index_) return nullptr;
    uint32_t s = index_[slot_for(key)];
    return s == kEmpty ? nullptr : values_ + (s - 1);
}

// Copies the live entries of `from` (which may be this table) into a new block of `capacity`,
// in order and without holes, then indexes them if the table is large.
void FieldTable::grow_from(const FieldTable& from, size_t capacity) {
    if (capacity > kMaxEntries) fatal("object field table overflow");
    auto* block = static_cast<Value*>(::operator new(capacity * (sizeof(Value) + sizeof(String*))));
    auto** keys = reinterpret_cast<String**>(block + capacity);
    uint32_t out = 0;
    for (uint32_t i = 0; i < from.used_; ++i) {
        if (!from.keys_[i]) continue;
        keys[out] = from.keys_[i];
        std::memcpy(static_cast<void*>(block + out), &from.values_[i], sizeof(Value));
        ++out;
    }
    if (&from == this) ::operator delete(values_);
    values_ = block;
    keys_ = keys;
    capacity_ = uint32_t(capacity);
    used_ = live_ = out;
    rebuild_index();
}

bool FieldTable::set(String* key, const Value& value) {
    if (Value* v = find(key)) {
        copy_value(*v, value);
        return false;
    }
    if (used_ == capacity_) {
        // Holes make up at least half: compacting is enough.
        const size_t holes = used_ - live_;
        // Example: capacity 16, full with 7 live entries, has 9 holes, at least 8, so the block is
        // compacted at 16; with 10 live entries it doubles to 32.
        size_t capacity = holes > 0 && holes >= used_ / 2 ? capacity_ : std::max<size_t>(4, size_t(capacity_) * 2);
        grow_from(*this, capacity);
    }
    keys_[used_] = key;
    copy_value(values_[used_], value);
    ++used_;
    ++live_;
    if (index_) {
        // Keeps filled slots (live and removed) at most three quarters: with 32 slots, inserts go
        // straight in until 24 are filled, and the next one triggers a rebuild.
        if ((size_t(index_used_) + 1) * 4 > (size_t(index_mask_) + 1) * 3) {
            rebuild_index();
        } else {
            index_[slot_for(key)] = used_;
            ++index_used_;
        }
    } else if (used_ > kScanLimit) {
        // The ninth entry builds the first index, of 32 slots.
        rebuild_index();
    } else {
        scan_ = used_;
    }
    return true;
}

std::optional<Value> FieldTable::remove(const String* key) {
    if (!index_) {
        // Shifting later entries down keeps insertion order without holes.
        for (uint32_t i = 0; i < used_; ++i) {
            if (keys_[i] != key) continue;
            Value old = values_[i];
            const size_t after = used_ - i - 1;
            std::memmove(static_cast<void*>(keys_ + i), keys_ + i + 1, after * sizeof(String*));
            std::memmove(static_cast<void*>(values_ + i), values_ + i + 1, after * sizeof(Value));
            --used_;
            --live_;
            scan_ = used_;
            return old;
        }
        return std::nullopt;
    }
    size_t slot = slot_for(key);
    if (index_[slot] == kEmpty) return std::nullopt;
    const uint32_t pos = index_[slot] - 1;
    // The slot is marked removed, not empty, so probes for keys placed beyond it keep going past
    // it.
    index_[slot] = kRemoved;
    Value old = values_[pos];
    keys_[pos] = nullptr;
    values_[pos] = Value();
    --live_;
    // Compact once holes outnumber the entries left; a small table drops its index then.
    if (used_ - live_ > live_) rebuild_index();
    return old;
}

void FieldTable::clear() {
    ::operator delete(index_);
    index_ = nullptr;
    index_mask_ = index_used_ = 0;
    scan_ = used_ = live_ = 0;
}

void FieldTable::reserve(size_t n) {
    if (n > capacity_) grow_from(*this, n);
}

void FieldTable::rebuild_index() {
    if (live_ != used_) {
        uint32_t out = 0;
        for (uint32_t i = 0; i < used_; ++i) {
            if (!keys_[i]) continue;
            keys_[out] = keys_[i];
            values_[out] = values_[i];
            ++out;
        }
        used_ = out;
    }
    if (used_ <= kScanLimit) {
        ::operator delete(index_);
        index_ = nullptr;
        index_mask_ = index_used_ = 0;
        scan_ = used_;
        return;
    }
    // This picks the smallest power of two, at least 16, that is at least twice the entries: 9
    // entries take 32 slots, 20 take 64.
    size_t slots = 16;
    while (slots < size_t(used_) * 2) slots *= 2;
    if (!index_ || slots != size_t(index_mask_) + 1) {
        ::operator delete(index_);
        index_ = static_cast<uint32_t*>(::operator new(slots * sizeof(uint32_t)));
        index_mask_ = uint32_t(slots - 1);
    }
    std::fill_n(index_, slots, kEmpty);
    for (uint32_t i = 0; i < used_; ++i) index_[slot_for(keys_[i])] = i + 1;
    index_used_ = used_;
    // With scan_ at 0 the inline scan finds nothing, and find falls through to find_indexed.
    scan_ = 0;
}

}  // namespace anvil::vm
