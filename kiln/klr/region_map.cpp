#include "kiln/klr/region_map.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::klr {

std::pair<Region*, bool> RegionMap::try_emplace(const kla::TextureId& id, const Region& region) {
    if (region.key.generation == 0) anvil::fatal("a texture region without a texture");
    if (Region* present = find(id)) return {present, false};
    if ((size_ + 1) * 2 > mask_ + 1 || !slots_) grow();
    std::size_t i = home(id);
    while (!is_empty(slots_[i])) i = (i + 1) & mask_;
    slots_[i] = Slot{id, region};
    ++size_;
    return {&slots_[i].region, true};
}

bool RegionMap::erase(const kla::TextureId& id) {
    if (size_ == 0) return false;
    std::size_t hole = home(id);
    for (;; hole = (hole + 1) & mask_) {
        if (is_empty(slots_[hole])) return false;
        if (slots_[hole].id == id) break;
    }
    // Backward shift: every later entry of the run whose home does not lie between the hole and
    // itself moves into the hole, so no probe sequence ever crosses an empty slot.
    for (std::size_t next = (hole + 1) & mask_; !is_empty(slots_[next]); next = (next + 1) & mask_) {
        const std::size_t want = home(slots_[next].id);
        const bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
        if (stays) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = Slot{};
    --size_;
    return true;
}

void RegionMap::grow() {
    const std::size_t old_capacity = slots_ ? mask_ + 1 : 0;
    const std::size_t capacity = old_capacity == 0 ? 16 : old_capacity * 2;
    std::unique_ptr<Slot[]> old = std::move(slots_);
    slots_.reset(new Slot[capacity]());
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    for (std::size_t j = 0; j < old_capacity; ++j) {
        if (is_empty(old[j])) continue;
        std::size_t i = home(old[j].id);
        while (!is_empty(slots_[i])) i = (i + 1) & mask_;
        slots_[i] = old[j];
    }
}

}  // namespace kiln::klr
