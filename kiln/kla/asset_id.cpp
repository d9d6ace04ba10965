/*
 * Converts asset ids to and from text: lower-case hex for output, and a checked parse of TOML
 * strings or integers for input.
 */
#include "kiln/kla/asset_id.hpp"

#include <fmt/format.h>

namespace kiln::kla {

std::string to_hex(AssetId id) { return fmt::format("{:x}", to_u64(id)); }

// One '+' is skipped. Each remaining character must be a digit of `base`, with 'a'–'f' in either
// case accepted only for base 16.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        // Rejects before multiplying when value*base+digit would exceed `max`. With max UINT64_MAX
        // and base 16, sixteen 'f's reach max exactly, and a seventeenth digit fails.
        if (value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

TomlResult<AssetId> TomlRead<AssetId>::read(const TomlValue& v) {
    switch (v.kind()) {
        case TomlKind::String:
            if (auto id = parse_unsigned(v.as_string(), 16, UINT64_MAX)) return AssetId{*id};
            return anvil::unexpected(TomlError::invalid_value(v.found(), kAssetIdExpectation, v.position()));
        case TomlKind::Integer:
            // The integer's decimal digits are taken as hexadecimal digits.
            if (auto id = parse_unsigned(std::to_string(v.as_integer()), 16, UINT64_MAX)) return AssetId{*id};
            return anvil::unexpected(TomlError::invalid_value(v.found(), kAssetIdExpectation, v.position()));
        default:
            return anvil::unexpected(TomlError::invalid_type(v.found(), kAssetIdExpectation, v.position()));
    }
}

}  // namespace kiln::kla
