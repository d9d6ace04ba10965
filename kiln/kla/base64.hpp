#pragma once
// The one base64 codec: standard alphabet (RFC 4648 section 4) with "=" padding, strict on decode.
// Decoding accepts only the canonical form: a length that is a multiple of four, "=" only at the
// end and only as many as the encoding needs, and zero bits beyond the data in the last symbol.
// Every failure names the offending byte and its offset.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"

namespace kiln::kla {

struct Base64Error {
    enum class Kind : std::uint8_t {
        InvalidSymbol,      // a byte outside the alphabet, or "=" in the wrong place
        InvalidLength,      // a length that no encoding has
        InvalidLastSymbol,  // a last symbol with bits set beyond the data
        InvalidPadding,     // a wrong number of "=" at the end
    };
    Kind kind = Kind::InvalidSymbol;
    std::size_t offset = 0;  // InvalidSymbol, InvalidLastSymbol
    std::uint8_t byte = 0;   // InvalidSymbol, InvalidLastSymbol
    std::size_t length = 0;  // InvalidLength

    // "Invalid symbol 33, offset 5.", "Invalid input length: 5", "Invalid last symbol 66, offset 3.",
    // "Invalid padding"
    std::string message() const;
    bool operator==(const Base64Error&) const = default;
};

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes `text` as it stands.
anvil::Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);
// The same into `out`, replacing its contents and reusing its storage.
anvil::Result<void, Base64Error> base64_decode_into(std::string_view text, std::vector<std::uint8_t>& out);

// Decodes `text` with its leading and trailing Unicode white space removed; offsets and lengths
// in errors count in the trimmed text.
anvil::Result<std::vector<std::uint8_t>, Base64Error> base64_decode_trimmed(std::string_view text);
anvil::Result<void, Base64Error> base64_decode_trimmed_into(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace kiln::kla
