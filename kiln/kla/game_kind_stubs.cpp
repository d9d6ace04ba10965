#include "kiln/kla/game_kind_stubs.hpp"

#include <utility>

namespace kiln::kla {

namespace {

template <std::size_t I>
KlaResult<std::unique_ptr<ErasedAssetEntry>> load_stub(std::unique_ptr<BinaryReader>, MetaProperties meta,
                                                       std::string text, MetaPath meta_path, LoadFlags) {
    auto props = parse_asset_properties<NoAssetProperties>(text);
    if (!props) return anvil::unexpected(std::move(props).error());
    if (kGameKindNames[I] == "__NeverMade__")
        return anvil::unexpected(anvil::util::ErrorReport("GmRoom does not support being deserialized"));
    return make_entry(std::move(meta), std::move(meta_path), {},
                      GameKindStub<I>{std::make_shared<NoAssetProperties>()});
}

}  // namespace

AssetKindRegistry register_game_asset_kind_stubs() {
    AssetKindRegistry registry = AssetKindRegistry::with_engine_kinds();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((registry.register_kind(kGameKindNames[I], &load_stub<I>), registry.add_container<GameKindStub<I>>()), ...);
    }(std::make_index_sequence<kGameKindNames.size()>{});
    return registry;
}

}  // namespace kiln::kla
