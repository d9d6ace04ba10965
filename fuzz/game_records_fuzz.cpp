// Random bytes as the meta file of each game kind with properties: every read ends in a record
// or in an error with a message, a position and the text attached; records that read are
// consistent with the text they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kiln/kla/meta_file.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/l10n.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/assets/translation_table.hpp"

namespace {

template <class P>
void read(std::string_view text) {
    auto r = kiln::kla::parse_asset_properties<P>(text);
    if (r) return;
    const anvil::util::ErrorReport& e = r.error();
    const kiln::kla::TomlError* toml = e.cause<kiln::kla::TomlError>();
    if (!toml || e.message().empty() || e.render().empty()) std::abort();
    if (!toml->position().known() || !toml->source() || *toml->source() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::assets;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read<kiln::kla::NoAssetProperties>(text);
    read<GmTileset>(text);
    read<l10n::L10nMetaData>(text);
    read<T2Asset>(text);
    read<MagicEnumMetaData>(text);
    read<TranslationTable>(text);
    if (auto l10n = kiln::kla::parse_asset_properties<l10n::L10nMetaData>(text)) {
        // Every name of every rename list gives one pair.
        std::size_t names = 0;
        for (const auto& [key, list] : l10n->fiddle_renames.entries) names += list.size();
        if (flatten_renames(l10n->fiddle_renames).size() != names) std::abort();
    }
    return 0;
}
