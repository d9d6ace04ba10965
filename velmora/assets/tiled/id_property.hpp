#pragma once
// Asset ids written in Tiled properties (`maybe_animation_id`, `maybe_tileset_id`): hexadecimal
// text with an optional leading "+", digits 0-9, a-f and A-F only, at most 64 bits.

#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "kiln/kla/asset_id.hpp"

namespace velmora::assets {

struct IdParseError {
    enum class Kind : std::uint8_t { Empty, InvalidDigit, PosOverflow };
    Kind kind = Kind::Empty;
    // "cannot parse integer from empty string", "invalid digit found in string",
    // "number too large to fit in target type"
    std::string_view message() const;
    bool operator==(const IdParseError&) const = default;
};

anvil::Result<kiln::kla::AssetId, IdParseError> parse_id_property(std::string_view text);

}  // namespace velmora::assets
