#pragma once
// Generational slot maps. An `Id` pairs a slot index with the slot's generation; removing an entry
// bumps the generation, so an id of a reused slot is recognisably stale.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "anvil/util/bit_containers.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::util {

struct Id {
    uint32_t index = 0;
    uint32_t generation = 0;

    constexpr Id() = default;
    constexpr Id(uint32_t i, uint32_t g) : index(i), generation(g) {}
    friend constexpr bool operator==(Id, Id) = default;
};

std::ostream& operator<<(std::ostream& os, Id id);

// Declares a distinct id type with the layout and behaviour of `Id`.
#define ANVIL_DEFINE_ID(Name)                                                         \
    struct Name : ::anvil::util::Id {                                                 \
        using ::anvil::util::Id::Id;                                                  \
        constexpr Name() = default;                                                   \
        constexpr explicit Name(::anvil::util::Id id) : ::anvil::util::Id(id) {}     \
        friend constexpr bool operator==(Name a, Name b) {                            \
            return a.index == b.index && a.generation == b.generation;                \
        }                                                                             \
    }

struct IdHash {
    size_t operator()(Id id) const noexcept {
        uint64_t k = (uint64_t(id.generation) << 32) | id.index;
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return size_t(k);
    }
};

template <class T, class K = Id>
class IdMap {
    static_assert(std::is_base_of_v<Id, K>);

    struct Slot {
        uint32_t generation;  // odd exactly while occupied
        union {
            uint32_t next_free;
            T value;
        };

        explicit Slot(uint32_t next) : generation(0), next_free(next) {}
        template <class... A>
        Slot(std::in_place_t, A&&... args) : generation(1) {
            new (&value) T(std::forward<A>(args)...);
        }
        Slot(const Slot& o) : generation(o.generation) {
            if (o.occupied()) new (&value) T(o.value);
            else next_free = o.next_free;
        }
        Slot(Slot&& o) noexcept : generation(o.generation) {
            if (o.occupied()) new (&value) T(std::move(o.value));
            else next_free = o.next_free;
        }
        Slot& operator=(const Slot& o) {
            if (this != &o) {
                this->~Slot();
                new (this) Slot(o);
            }
            return *this;
        }
        Slot& operator=(Slot&& o) noexcept {
            if (this != &o) {
                this->~Slot();
                new (this) Slot(std::move(o));
            }
            return *this;
        }
        ~Slot() {
            if (occupied()) value.~T();
        }
        bool occupied() const { return (generation & 1u) != 0; }
    };

public:
    using key_type = K;
    using mapped_type = T;

    IdMap() = default;

    template <class... A>
    K emplace(A&&... args) {
        if (free_head_ < slots_.size()) {
            Slot& slot = slots_[free_head_];
            if (slot.occupied()) fatal("allocated slot in free list");
            if (occupied_ == std::numeric_limits<uint32_t>::max()) fatal("occupancy count desync");
            uint32_t index = free_head_;
            free_head_ = slot.next_free;
            new (&slot.value) T(std::forward<A>(args)...);
            slot.generation += 1;
            ++occupied_;
            return K(index, slot.generation);
        }
        if (free_head_ != slots_.size()) {
            fatal("IdMap free list does not end at the slot count: free head " + std::to_string(free_head_) +
                  ", " + std::to_string(slots_.size()) + " slots");
        }
        if (slots_.size() >= std::numeric_limits<uint32_t>::max()) fatal("too many IdMap entries");
        if (occupied_ == std::numeric_limits<uint32_t>::max()) fatal("occupancy count desync");
        slots_.emplace_back(std::in_place, std::forward<A>(args)...);
        uint32_t index = uint32_t(slots_.size() - 1);
        free_head_ = uint32_t(slots_.size());
        ++occupied_;
        return K(index, 1);
    }
    K insert(T value) { return emplace(std::move(value)); }

    bool contains(Id id) const {
        return id.index < slots_.size() && slots_[id.index].generation == id.generation &&
               slots_[id.index].occupied();
    }
    T* get(Id id) {
        if (id.index >= slots_.size() || slots_[id.index].generation != id.generation || id.generation == 0) {
            return nullptr;
        }
        Slot& slot = slots_[id.index];
        if (!slot.occupied()) fatal("assertion failed: !slot.is_vacant()");
        return &slot.value;
    }
    const T* get(Id id) const { return const_cast<IdMap*>(this)->get(id); }
    T& operator[](Id id) {
        T* v = get(id);
        if (!v) fatal("no such id in `IdMap`");
        return *v;
    }
    const T& operator[](Id id) const { return const_cast<IdMap&>(*this)[id]; }

    std::optional<T> remove(Id id) {
        if (!contains(id)) return std::nullopt;
        Slot& slot = slots_[id.index];
        std::optional<T> out(std::move(slot.value));
        vacate(id.index);
        return out;
    }
    // Removes the entry and destroys it in place; false for an id not in the map.
    bool erase(Id id) {
        if (!contains(id)) return false;
        vacate(id.index);
        return true;
    }

    // Removes an entry like `remove`, for maps whose slots may be reused without bound: a slot whose
    // generation has reached the 32-bit maximum is retired instead of failing, left vacant outside
    // the free list and never handed out again (one slot's worth of memory per 2^31 reuses).
    bool release(Id id) {
        if (!contains(id)) return false;
        Slot& slot = slots_[id.index];
        if (slot.generation != std::numeric_limits<uint32_t>::max()) {
            vacate(id.index);
            return true;
        }
        if (occupied_ == 0) fatal("occupancy count desync");
        slot.value.~T();
        slot.generation = 0;  // even, and below every generation an id was given
        slot.next_free = kRetired;
        --occupied_;
        ++retired_;
        return true;
    }
    // Slots taken out of use by `release`.
    size_t retired_count() const { return retired_; }

    // For tests: sets a vacant slot's generation, as if it had been reused that often.
    void set_vacant_generation_for_testing(uint32_t index, uint32_t generation) {
        if (index >= slots_.size() || slots_[index].occupied() || (generation & 1u)) {
            fatal("IdMap test hook needs a vacant slot and an even generation");
        }
        slots_[index].generation = generation;
    }

    // Removes every entry whose index has no set bit in `keep` (indexes beyond it count as clear).
    void retain_bits(const BitSlice& keep) {
        for (uint32_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].occupied() && !keep.get(i)) vacate(i);
        }
    }
    // Removing entries by bit set is the map's only compaction.
    void compact(const BitSlice& keep) { retain_bits(keep); }

    void clear() {
        slots_.clear();
        free_head_ = 0;
        occupied_ = 0;
        retired_ = 0;
    }

    size_t size() const { return occupied_; }
    bool empty() const { return occupied_ == 0; }
    // Number of slots, occupied or not: every index of a live id is below it.
    size_t slot_count() const { return slots_.size(); }
    // The live id at a slot index, if any.
    std::optional<K> id_at(uint32_t index) const {
        if (index < slots_.size() && slots_[index].occupied()) return K(index, slots_[index].generation);
        return std::nullopt;
    }

    template <class Map, class V>
    class Iter {
    public:
        Iter(Map* map, size_t i) : map_(map), i_(i) { skip(); }
        std::pair<K, V&> operator*() const {
            auto& slot = map_->slots_[i_];
            return {K(uint32_t(i_), slot.generation), slot.value};
        }
        Iter& operator++() {
            ++i_;
            skip();
            return *this;
        }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }
        bool operator==(const Iter& o) const { return i_ == o.i_; }

    private:
        void skip() {
            while (i_ < map_->slots_.size() && !map_->slots_[i_].occupied()) ++i_;
        }
        Map* map_;
        size_t i_;
    };
    using iterator = Iter<IdMap, T>;
    using const_iterator = Iter<const IdMap, const T>;
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, slots_.size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, slots_.size()); }

    // Ids of all entries in index order.
    std::vector<K> ids() const {
        std::vector<K> out;
        out.reserve(occupied_);
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].occupied()) out.emplace_back(i, slots_[i].generation);
        return out;
    }

private:
    void vacate(uint32_t index) {
        Slot& slot = slots_[index];
        if (slot.generation == std::numeric_limits<uint32_t>::max()) fatal("too many generations");
        if (occupied_ == 0) fatal("occupancy count desync");
        slot.value.~T();
        slot.generation += 1;
        slot.next_free = free_head_;
        free_head_ = index;
        --occupied_;
    }

    static constexpr uint32_t kRetired = std::numeric_limits<uint32_t>::max();

    std::vector<Slot> slots_;
    uint32_t free_head_ = 0;
    uint32_t occupied_ = 0;
    size_t retired_ = 0;
};

// Extra data attached to the ids of an IdMap, indexed by slot index.
template <class K, class V>
class SecondaryMap {
    static_assert(std::is_base_of_v<Id, K>);

public:
    // Stores `value` under `id`; returns the previous (id, value) of that slot, if it held one.
    std::optional<std::pair<K, V>> insert(K id, V value) {
        if (id.index >= slots_.size()) slots_.resize(size_t(id.index) + 1);
        auto& slot = slots_[id.index];
        if (!slot.value) {
            slot.generation = id.generation;
            slot.value.emplace(std::move(value));
            ++count_;
            return std::nullopt;
        }
        std::pair<K, V> previous{K(id.index, slot.generation), std::move(*slot.value)};
        slot.generation = id.generation;
        *slot.value = std::move(value);
        return previous;
    }
    bool contains(Id id) const {
        return id.index < slots_.size() && slots_[id.index].value &&
               slots_[id.index].generation == id.generation;
    }
    V* get(Id id) {
        return contains(id) ? &*slots_[id.index].value : nullptr;
    }
    const V* get(Id id) const { return const_cast<SecondaryMap*>(this)->get(id); }
    V& operator[](Id id) {
        V* v = get(id);
        if (!v) fatal("no such id in `SecondaryMap`");
        return *v;
    }
    const V& operator[](Id id) const { return const_cast<SecondaryMap&>(*this)[id]; }
    std::optional<V> remove(Id id) {
        if (!contains(id)) return std::nullopt;
        std::optional<V> out(std::move(slots_[id.index].value));
        slots_[id.index].value.reset();
        --count_;
        return out;
    }
    // The value at `id`, inserting a default one first when absent.
    V& get_or_insert_default(K id) {
        if (V* v = get(id)) return *v;
        insert(id, V{});
        return *slots_[id.index].value;
    }
    void clear() {
        slots_.clear();
        count_ = 0;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t slot_count() const { return slots_.size(); }

    template <class F>
    void for_each(F&& f) {
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(K(i, slots_[i].generation), *slots_[i].value);
    }
    template <class F>
    void for_each(F&& f) const {
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(K(i, slots_[i].generation), *slots_[i].value);
    }

    // Keeps, in order, only the ids of `ids` that this map does not contain.
    void retain_absent(std::vector<K>& ids) const {
        std::erase_if(ids, [&](K id) { return contains(id); });
    }

private:
    struct Slot {
        uint32_t generation = 0;
        std::optional<V> value;
    };
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace anvil::util

template <>
struct std::hash<anvil::util::Id> {
    size_t operator()(anvil::util::Id id) const noexcept { return anvil::util::IdHash{}(id); }
};
