#pragma once
// The texture store's map from `TextureId` to `Region`: open addressing with linear probing over
// a power-of-two table at most half full, one 64-byte slot (the id and its region) per cache
// line. The batcher resolves every draw record through it twice a frame, so a look-up is one
// multiply, a shift and, nearly always, one slot.
//
// A slot is empty when its region's key has generation 0, which no stored texture has.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "kiln/kla/texture_id.hpp"
#include "kiln/klr/region.hpp"

namespace kiln::klr {

class RegionMap {
public:
    RegionMap() = default;
    RegionMap(RegionMap&&) noexcept = default;
    RegionMap& operator=(RegionMap&&) noexcept = default;

    const Region* find(const kla::TextureId& id) const {
        if (size_ == 0) return nullptr;
        for (std::size_t i = home(id);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (is_empty(slot)) return nullptr;
            if (slot.id == id) return &slot.region;
        }
    }
    Region* find(const kla::TextureId& id) { return const_cast<Region*>(std::as_const(*this).find(id)); }
    bool contains(const kla::TextureId& id) const { return find(id) != nullptr; }

    // Stores `region` under `id` unless the id is present; returns the id's region and whether
    // it was stored. `region.key` must name a texture (generation above 0).
    std::pair<Region*, bool> try_emplace(const kla::TextureId& id, const Region& region);
    // Removes the id's region; false when it was not present.
    bool erase(const kla::TextureId& id);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct alignas(64) Slot {
        kla::TextureId id;
        Region region;
    };
    static_assert(sizeof(Slot) == 64);

    static bool is_empty(const Slot& slot) { return slot.region.key.generation == 0; }
    std::size_t home(const kla::TextureId& id) const {
        const std::uint64_t h = (kla::to_u64(id.animation) + std::uint64_t{id.frame} * 0xD6E8FEB86659FD93ull) *
                                0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> shift_);
    }
    void grow();

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;      // capacity - 1
    unsigned shift_ = 64;       // 64 - log2(capacity)
    std::size_t size_ = 0;
};

}  // namespace kiln::klr
