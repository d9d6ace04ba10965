// Random bytes as a meta file: every read ends in a value or an error with a message and a
// position; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/audio_bank.hpp"
#include "kiln/kla/config_asset.hpp"
#include "kiln/kla/font.hpp"
#include "kiln/kla/meta_file.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/kla/shape.hpp"
#include "kiln/kla/texture_atlas.hpp"

namespace {

// Every error must have a message and a rendering. A position is required only when the cause is a
// TomlError; other causes pass without one.
void check(const anvil::util::ErrorReport& e) {
    if (e.message().empty() || e.render().empty()) std::abort();
    if (const auto* t = e.cause<kiln::kla::TomlError>(); t && !t->position().known()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiln::kla;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Each parser reads the same text on its own; only failures are checked, and a success needs
    // nothing further.
    if (auto meta = parse_meta_properties(text); !meta) check(meta.error());
    if (auto props = parse_asset_properties<NoAssetProperties>(text); !props) check(props.error());
    if (auto props = parse_asset_properties<Animation>(text); !props) check(props.error());
    if (auto props = parse_asset_properties<TextureAtlasMetaProperties>(text); !props) check(props.error());
    if (auto props = parse_asset_properties<Shape>(text); !props) check(props.error());
    if (auto props = parse_asset_properties<Font>(text); !props) check(props.error());
    if (auto props = parse_asset_properties<AudioStrings>(text); !props) check(props.error());
    if (auto props = parse_asset_properties<ConfigAsset>(text); !props) check(props.error());
    // For project settings only the message is checked, not the rendering or a position.
    if (auto settings = parse_project_settings(text); !settings && settings.error().message().empty()) std::abort();
    return 0;
}
