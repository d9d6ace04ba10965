#pragma once
// TextureId: one image of the renderer's texture store, a frame of an asset. Text form
// "<asset id in hex>::<frame in decimal>", e.g. "1f3a::0".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct TextureId {
    AssetId animation{};
    std::uint32_t frame = 0;

    bool operator==(const TextureId&) const = default;

    // Reads the text form; fails with "no `::` found in TextureId" or the reader's invalid-value
    // error expecting "a string with a :: in it".
    static TomlResult<TextureId> parse(std::string_view text, TomlPosition at = {});

    // The text form, which `parse` reads back.
    std::string to_string() const;
    // TextureId { animation: "1f3a", frame: 0 }
    std::string debug() const;
};

inline constexpr std::string_view kTextureIdExpectation = "a string with a :: in it";

template <>
struct TomlRead<TextureId> {
    static TomlResult<TextureId> read(const TomlValue& v);
};

}  // namespace kiln::kla

template <>
struct std::hash<kiln::kla::TextureId> {
    std::size_t operator()(const kiln::kla::TextureId& id) const noexcept {
        const std::uint64_t a = kiln::kla::to_u64(id.animation);
        return std::hash<std::uint64_t>{}(a ^ (static_cast<std::uint64_t>(id.frame) * 0x9E3779B97F4A7C15ull));
    }
};
