#pragma once
// A generational arena: values that scripts name by one 64-bit integer (open save vaults, playing
// audio events, data-array grids). Unlike `IdMap`, the numbering is part of what scripts see:
//
// - a slot appended at the end starts at generation 1; a reused slot takes its previous generation
//   plus one, 4294967295 being followed by 1, so generation 0 never names anything;
// - removing keeps the slot's generation, and the most recently freed slot is reused first;
// - the script id is generation × 2^32 + slot.
//
// An id names a value while its slot exists, is occupied and carries the id's generation.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "anvil/util/fatal.hpp"

namespace anvil::util {

struct GenerationalIndex {
    uint32_t slot = 0;
    uint32_t generation = 0;

    // generation × 2^32 + slot.
    constexpr uint64_t to_bits() const { return (uint64_t{generation} << 32) | slot; }
    // The index of a script id; none when the generation is 0 (any value below 2^32).
    static constexpr std::optional<GenerationalIndex> from_bits(uint64_t bits) {
        const auto generation = static_cast<uint32_t>(bits >> 32);
        if (generation == 0) return std::nullopt;
        return GenerationalIndex{static_cast<uint32_t>(bits), generation};
    }
    friend constexpr bool operator==(GenerationalIndex, GenerationalIndex) = default;
};

template <class T>
class GenerationalArena {
public:
    // Slot numbers are 32-bit and 0xFFFFFFFF marks the end of the free list, so this many values
    // can be held at once.
    static constexpr uint64_t kMaxEntries = std::numeric_limits<uint32_t>::max();

    static constexpr uint32_t next_generation(uint32_t generation) {
        return generation == std::numeric_limits<uint32_t>::max() ? 1 : generation + 1;
    }

    template <class... Args>
    GenerationalIndex emplace(Args&&... args) {
        if (free_head_ != kNoSlot) {
            const uint32_t slot = free_head_;
            Slot& s = slots_[slot];
            free_head_ = s.next_free;
            s.generation = next_generation(s.generation);
            s.value.emplace(std::forward<Args>(args)...);
            ++live_;
            return {slot, s.generation};
        }
        if (slots_.size() >= kMaxEntries)
            fatal("generational arena is full: 4294967295 entries are live");
        const auto slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{std::nullopt, 1, kNoSlot});
        slots_.back().value.emplace(std::forward<Args>(args)...);
        ++live_;
        return {slot, 1};
    }
    GenerationalIndex insert(T value) { return emplace(std::move(value)); }

    T* get(GenerationalIndex id) {
        if (id.slot >= slots_.size()) return nullptr;
        Slot& s = slots_[id.slot];
        return s.value && s.generation == id.generation ? &*s.value : nullptr;
    }
    const T* get(GenerationalIndex id) const { return const_cast<GenerationalArena*>(this)->get(id); }
    bool contains(GenerationalIndex id) const { return get(id) != nullptr; }

    // Takes the value out; none when the id names nothing.
    std::optional<T> remove(GenerationalIndex id) {
        if (!get(id)) return std::nullopt;
        Slot& s = slots_[id.slot];
        std::optional<T> out(std::move(s.value));
        s.value.reset();
        s.next_free = free_head_;
        free_head_ = id.slot;
        --live_;
        return out;
    }

    // Removes every value in slot order (so the last slot is the first reused afterwards).
    void clear() {
        for (uint32_t slot = 0; slot < slots_.size(); ++slot)
            if (slots_[slot].value) remove({slot, slots_[slot].generation});
    }

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    // Whether `emplace` has no slot left: kMaxEntries values are live.
    bool full() const { return free_head_ == kNoSlot && slots_.size() >= kMaxEntries; }

    // For tests of the generation's wrap: sets the generation a free slot keeps, so that its next
    // value takes the one after it. A slot that is not free stops the program.
    void set_free_slot_generation(uint32_t slot, uint32_t generation) {
        if (slot >= slots_.size() || slots_[slot].value) fatal("set_free_slot_generation: the slot is not free");
        slots_[slot].generation = generation;
    }

    // Calls f(GenerationalIndex, T&) for every value in slot order.
    template <class F>
    void for_each(F&& f) {
        for (uint32_t slot = 0; slot < slots_.size(); ++slot)
            if (slots_[slot].value) f(GenerationalIndex{slot, slots_[slot].generation}, *slots_[slot].value);
    }

private:
    static constexpr uint32_t kNoSlot = std::numeric_limits<uint32_t>::max();

    struct Slot {
        std::optional<T> value;
        uint32_t generation;  // of the current value, or of the last one while free
        uint32_t next_free;   // while free: the slot freed before this one
    };

    std::vector<Slot> slots_;
    uint32_t free_head_ = kNoSlot;
    size_t live_ = 0;
};

}  // namespace anvil::util
