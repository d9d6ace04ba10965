#pragma once
// The Font asset: a ".ttf" (else ".otf") file kept whole in memory and shared with the text
// manager, with its rendering properties.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct Font {
    std::optional<float> minimum_expected_size;  // text layout uses 16 when absent
    bool renders_at_multiples_only = false;
    bool allow_shading = true;
    bool operator==(const Font&) const = default;
};

template <>
struct TomlRecord<Font> {
    static constexpr std::string_view name = "Font";
    static constexpr auto fields = std::tuple{
        toml_field<&Font::minimum_expected_size>("minimum_expected_size"),
        toml_field<&Font::renders_at_multiples_only>("renders_at_multiples_only").or_default(),
        toml_field<&Font::allow_shading>("allow_shading").or_default(),
    };
};

struct FontAsset {
    static constexpr std::string_view kind_name = "Font";
    static constexpr bool engine_kind = true;
    using Shared = Font;

    std::shared_ptr<Font> font;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the font file

    std::shared_ptr<Font>& shared() { return font; }
    const std::shared_ptr<Font>& shared() const { return font; }
};

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_font(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                       std::string text, MetaPath meta_path, LoadFlags flags);

}  // namespace kiln::kla
