/*
 * Adds a region under a texture id only when the id has none yet.
 */
#include "kiln/klr/region_map.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::klr {

std::pair<Region*, bool> RegionMap::try_emplace(const kla::TextureId& id, const Region& region) {
    // Generation 0 is what marks a slot empty, so a region stored with it would read as a free
    // slot.
    if (region.key.generation == 0) anvil::fatal("a texture region without a texture");
    if (Region* present = find(id)) return {present, false};
    return {&slots_.insert(hash(id), Slot{id, region})->region, true};
}

}  // namespace kiln::klr
