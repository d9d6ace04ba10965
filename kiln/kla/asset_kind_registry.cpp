/*
 * Stores kind names with their load callbacks, and keeps containers in a vector whose positions
 * `container_index_` records by payload type, so the two must stay in step.
 */
#include "kiln/kla/asset_kind_registry.hpp"

namespace kiln::kla {

AssetKindRegistry AssetKindRegistry::with_engine_kinds() {
    AssetKindRegistry registry;
    registry.register_engine_kinds();
    return registry;
}

void AssetKindRegistry::register_kind(std::string_view name, LoadAssetFn load) {
    // `insert_or_assign` replaces the callback of a name that is already there.
    kinds_.insert_or_assign(std::string(name), load);
}

void AssetKindRegistry::unregister_kind(std::string_view name) { kinds_.erase(std::string(name)); }

std::unique_ptr<ErasedAssetContainer> AssetKindRegistry::take_container(std::type_index asset_type) {
    auto it = container_index_.find(asset_type);
    if (it == container_index_.end()) return nullptr;
    const std::size_t index = it->second;
    std::unique_ptr<ErasedAssetContainer> taken = std::move(containers_[index]);
    // Erasing from the vector shifts later containers down, so their stored indices are lowered
    // below. With containers at 0, 1 and 2, taking 1 moves the old 2 to index 1.
    containers_.erase(containers_.begin() + static_cast<std::ptrdiff_t>(index));
    container_index_.erase(it);
    // The containers after it moved down one place.
    for (auto& [type, i] : container_index_)
        if (i > index) --i;
    return taken;
}

LoadAssetFn AssetKindRegistry::find_kind(std::string_view name) const {
    auto it = kinds_.find(std::string(name));
    return it == kinds_.end() ? nullptr : it->second;
}

// An unknown type gives null instead of an error, and `insert_entry` and `typed_container` turn
// that into their own failures.
ErasedAssetContainer* AssetKindRegistry::find_container(std::type_index asset_type) const {
    auto it = container_index_.find(asset_type);
    return it == container_index_.end() ? nullptr : containers_[it->second].get();
}

}  // namespace kiln::kla
