#pragma once
// A flat open-addressing hash table of the caller's slots: linear probing over a power-of-two
// array kept at most half full, backward-shift removal (no tombstones), the caller's hash.
//
// A slot holds the key and whatever goes with it; `Policy` tells the table two things about it:
//   static bool empty(const Slot&);        // a value-initialised Slot is empty, no stored one is
//   static std::size_t hash(const Slot&);  // the hash that look-ups of the stored slot pass
// Look-ups pass the key's hash and a predicate that recognises the slot, so a table can compare
// with a key it does not store (a name behind a pointer, say). A slot's home is
// `hash & (capacity - 1)`: the low bits of the hash must be well mixed.
//
// A look-up reads from the home slot to the first empty one, so at half full a hit nearly always
// reads one or two adjacent slots. Pointers to slots stay valid until the next insertion or
// removal. There is no iteration: the order of slots says nothing.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace anvil::util {

template <class Slot, class Policy>
class FlatTable {
public:
    FlatTable() = default;
    FlatTable(const FlatTable&) = default;
    FlatTable(FlatTable&& other) noexcept
        : slots_(std::move(other.slots_)),
          mask_(std::exchange(other.mask_, 0)),
          size_(std::exchange(other.size_, 0)) {
        other.slots_.clear();
    }
    FlatTable& operator=(const FlatTable&) = default;
    FlatTable& operator=(FlatTable&& other) noexcept {
        if (this == &other) return *this;
        slots_ = std::move(other.slots_);
        other.slots_.clear();
        mask_ = std::exchange(other.mask_, 0);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    // The slot `match` accepts among those of `hash`'s run, or null.
    template <class Match>
    const Slot* find(std::size_t hash, Match&& match) const {
        if (size_ == 0) return nullptr;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (Policy::empty(slot)) return nullptr;
            if (match(slot)) return &slot;
        }
    }
    template <class Match>
    Slot* find(std::size_t hash, Match&& match) {
        return const_cast<Slot*>(std::as_const(*this).find(hash, std::forward<Match>(match)));
    }

    // Stores `slot`, whose key the table does not hold (the caller looked it up first), and
    // returns where it lies. `hash` is `Policy::hash(slot)`.
    Slot* insert(std::size_t hash, const Slot& slot) {
        if (2 * (size_ + 1) > capacity()) rehash(capacity() == 0 ? kMinCapacity : 2 * capacity());
        Slot* placed = place(hash, Slot(slot));
        ++size_;
        return placed;
    }

    // Removes the slot `match` accepts among those of `hash`'s run; false when there is none.
    template <class Match>
    bool erase(std::size_t hash, Match&& match) {
        if (size_ == 0) return false;
        std::size_t hole = hash & mask_;
        for (;; hole = (hole + 1) & mask_) {
            if (Policy::empty(slots_[hole])) return false;
            if (match(std::as_const(slots_[hole]))) break;
        }
        // Backward shift: each later slot of the run moves into the hole unless its home lies
        // cyclically in (hole, slot], so no look-up meets an empty slot before its own.
        for (std::size_t i = (hole + 1) & mask_; !Policy::empty(slots_[i]); i = (i + 1) & mask_) {
            const std::size_t home = Policy::hash(slots_[i]) & mask_;
            if (((i - home) & mask_) < ((i - hole) & mask_)) continue;
            slots_[hole] = std::move(slots_[i]);
            hole = i;
        }
        slots_[hole] = Slot{};
        --size_;
        return true;
    }

    // Empties the table, keeping its slots.
    void clear() {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        size_ = 0;
    }
    // Makes room for `count` slots in all, so that inserting up to that many does not grow.
    void reserve(std::size_t count) {
        std::size_t wanted = kMinCapacity;
        while (wanted < 2 * count) wanted *= 2;
        if (wanted > capacity()) rehash(wanted);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A power of two of at least 16, or 0 before the first insertion.
    std::size_t capacity() const { return slots_.size(); }

private:
    static constexpr std::size_t kMinCapacity = 16;

    Slot* place(std::size_t hash, Slot&& slot) {
        std::size_t i = hash & mask_;
        while (!Policy::empty(slots_[i])) i = (i + 1) & mask_;
        slots_[i] = std::move(slot);
        return &slots_[i];
    }
    void rehash(std::size_t new_capacity) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(new_capacity));
        mask_ = new_capacity - 1;
        for (Slot& slot : old)
            if (!Policy::empty(slot)) place(Policy::hash(slot), std::move(slot));
    }

    std::vector<Slot> slots_;  // a power of two of them, or none
    std::size_t mask_ = 0;     // capacity() - 1 while there are slots
    std::size_t size_ = 0;
};

}  // namespace anvil::util
