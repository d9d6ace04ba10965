#pragma once
// The texture store's map from `TextureId` to `Region`: a flat table at most half full, one 64-byte
// slot (the id and its region) per cache line. The batcher resolves every draw record through it
// twice a frame, so a look-up is one multiply, a shift and, nearly always, one slot.
//
// A slot is empty when its region's key has generation 0, which no stored texture has.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "anvil/util/flat_table.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/klr/region.hpp"

namespace kiln::klr {

class RegionMap {
public:
    const Region* find(const kla::TextureId& id) const {
        const Slot* slot = slots_.find(hash(id), [&id](const Slot& s) { return s.id == id; });
        return slot ? &slot->region : nullptr;
    }
    Region* find(const kla::TextureId& id) { return const_cast<Region*>(std::as_const(*this).find(id)); }
    bool contains(const kla::TextureId& id) const { return find(id) != nullptr; }

    // Stores `region` under `id` unless the id is present; returns the id's region and whether
    // it was stored. `region.key` must name a texture (generation above 0).
    std::pair<Region*, bool> try_emplace(const kla::TextureId& id, const Region& region);
    // Removes the id's region; false when it was not present.
    bool erase(const kla::TextureId& id) {
        return slots_.erase(hash(id), [&id](const Slot& s) { return s.id == id; });
    }

    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }

private:
    struct alignas(64) Slot {
        kla::TextureId id;
        Region region;
    };
    static_assert(sizeof(Slot) == 64);

    // The product's high half, whose low bits depend on every bit of the id.
    static std::size_t hash(const kla::TextureId& id) {
        const std::uint64_t h = (kla::to_u64(id.animation) + std::uint64_t{id.frame} * 0xD6E8FEB86659FD93ull) *
                                0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32);
    }
    struct SlotPolicy {
        static bool empty(const Slot& slot) { return slot.region.key.generation == 0; }
        static std::size_t hash(const Slot& slot) { return RegionMap::hash(slot.id); }
    };

    anvil::util::FlatTable<Slot, SlotPolicy> slots_;
};

}  // namespace kiln::klr
