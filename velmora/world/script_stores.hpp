#pragma once
// What scripts open, fill and close by the ids they were handed: save vaults, sound events,
// data-array grids and the local path grid. Room changes leave all of it alone; only the scripts'
// own calls remove an entry. The vault, audio, data_array, dungeon and hyperpath builtins use it.

#include <memory>

#include "anvil/util/generational_arena.hpp"
#include "hyperpath/grid_search.hpp"
#include "kiln/interfaces/audio.hpp"
#include "vault/open_vault.hpp"
#include "velmora/world/grid_store.hpp"

namespace velmora::world {

struct ScriptStores {
    vault::VaultArena vaults;
    // A sound event that ends by itself keeps its entry until the scripts stop it.
    anvil::util::GenerationalArena<std::unique_ptr<kiln::kle::AudioEventInstance>> audio_instances;
    GridStore grids;
    // The scripts' grid of costed and blocked cells, sized and searched by them (with the open
    // list its searches reuse).
    hyperpath::LocalGrid local_grid;
};

}  // namespace velmora::world
