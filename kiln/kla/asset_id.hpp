#pragma once
// AssetId: the 64-bit id of one asset. Meta files write it as hexadecimal text (an optional "+",
// no "0x") or as a TOML integer whose decimal digits are read as hexadecimal digits (1234 is the
// id 0x1234); messages write it in lower-case hexadecimal without prefix or leading zeros.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

enum class AssetId : std::uint64_t {};

constexpr std::uint64_t to_u64(AssetId id) { return static_cast<std::uint64_t>(id); }

// "1f3a", "0", "ffffffffffffffff".
std::string to_hex(AssetId id);

// Unsigned number text in base 16 or 10: not empty, not a lone sign, one optional leading "+",
// digits only (leading zeros allowed), at most `max`. None otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base, std::uint64_t max);

inline constexpr std::string_view kAssetIdExpectation = "a hex-encoded integer between 0 and 2^64 - 1";

template <>
struct TomlRead<AssetId> {
    static TomlResult<AssetId> read(const TomlValue& v);
};

}  // namespace kiln::kla
