#pragma once
// The slot table of the room's layers and layer assets: values addressed by their slot index,
// which is the id scripts see. Ids carry no generation; the most recently freed slot is reused
// first, so an old id then addresses the new value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "anvil/util/fatal.hpp"

namespace velmora::world {

template <class T>
class SlotTable {
public:
    // Stores `value` in the most recently freed slot, else in a new one; gives its index.
    uint64_t insert(T value) {
        ++len_;
        if (next_ == slots_.size()) {
            slots_.push_back(Slot{std::move(value), 0});
            next_ = slots_.size();
            return slots_.size() - 1;
        }
        Slot& slot = slots_[next_];
        if (slot.value) anvil::fatal("internal error: entered unreachable code");
        const uint64_t index = next_;
        next_ = slot.next_free;
        slot.value.emplace(std::move(value));
        return index;
    }

    // Frees an occupied slot and gives its value back; the slot heads the free list. A vacant or
    // missing index stops the program ("invalid key").
    T remove(uint64_t index) {
        Slot& slot = occupied_slot(index);
        T out = std::move(*slot.value);
        slot.value.reset();
        slot.next_free = next_;
        next_ = index;
        --len_;
        return out;
    }

    void clear() {
        slots_.clear();
        len_ = 0;
        next_ = 0;
    }

    bool contains(uint64_t index) const { return index < slots_.size() && slots_[index].value.has_value(); }
    T* get(uint64_t index) { return contains(index) ? &*slots_[index].value : nullptr; }
    const T* get(uint64_t index) const { return contains(index) ? &*slots_[index].value : nullptr; }
    // The value of an occupied slot; anything else stops the program ("invalid key").
    T& operator[](uint64_t index) { return *occupied_slot(index).value; }
    const T& operator[](uint64_t index) const { return *const_cast<SlotTable*>(this)->occupied_slot(index).value; }

    // Occupied slots.
    uint64_t len() const { return len_; }
    // Slots, occupied or not: every id is below it.
    size_t slot_count() const { return slots_.size(); }
    // The head of the free list (the slot count when it is empty).
    uint64_t next_free() const { return next_; }

    // `f(index, value)` for every occupied slot in index order.
    template <class F>
    void for_each(F&& f) {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(uint64_t(i), *slots_[i].value);
    }
    template <class F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(uint64_t(i), *slots_[i].value);
    }

private:
    struct Slot {
        std::optional<T> value;
        uint64_t next_free = 0;  // while vacant: the next vacant slot of the free list
    };

    Slot& occupied_slot(uint64_t index) {
        if (!contains(index)) anvil::fatal("invalid key");
        return slots_[index];
    }

    std::vector<Slot> slots_;
    uint64_t len_ = 0;
    uint64_t next_ = 0;
};

}  // namespace velmora::world
