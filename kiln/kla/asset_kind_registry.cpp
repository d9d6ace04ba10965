#include "kiln/kla/asset_kind_registry.hpp"

namespace kiln::kla {

AssetKindRegistry AssetKindRegistry::with_engine_kinds() {
    AssetKindRegistry registry;
    registry.register_engine_kinds();
    return registry;
}

void AssetKindRegistry::register_kind(std::string_view name, LoadAssetFn load) {
    kinds_.insert_or_assign(std::string(name), load);
}

LoadAssetFn AssetKindRegistry::find_kind(std::string_view name) const {
    auto it = kinds_.find(std::string(name));
    return it == kinds_.end() ? nullptr : it->second;
}

ErasedAssetContainer* AssetKindRegistry::find_container(std::type_index asset_type) const {
    auto it = container_index_.find(asset_type);
    return it == container_index_.end() ? nullptr : containers_[it->second].get();
}

}  // namespace kiln::kla
