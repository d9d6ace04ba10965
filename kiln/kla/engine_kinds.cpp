#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/shape.hpp"

namespace kiln::kla {

void AssetKindRegistry::register_engine_kinds() {
    add_container<AnimationAsset>();
    add_container<ShapeAsset>();
}

}  // namespace kiln::kla
