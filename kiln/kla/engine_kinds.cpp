#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/audio_bank.hpp"
#include "kiln/kla/config_asset.hpp"
#include "kiln/kla/font.hpp"
#include "kiln/kla/shape.hpp"
#include "kiln/kla/texture_atlas.hpp"

namespace kiln::kla {

void AssetKindRegistry::register_engine_kinds() {
    register_kind(AnimationAsset::kind_name, &load_animation);
    add_container<AnimationAsset>();
    register_kind(TextureAtlasAsset::kind_name, &load_texture_atlas);
    add_container<TextureAtlasAsset>();
    register_kind(FontAsset::kind_name, &load_font);
    add_container<FontAsset>();
    register_kind(ShapeAsset::kind_name, &load_shape);
    add_container<ShapeAsset>();
    register_kind(AudioBankAsset::kind_name, &load_audio_bank);
    add_container<AudioBankAsset>();
    register_kind(AudioStringsAsset::kind_name, &load_audio_strings);
    add_container<AudioStringsAsset>();
    register_kind(ConfigTableAsset::kind_name, &load_config);
    add_container<ConfigTableAsset>();
}

}  // namespace kiln::kla
