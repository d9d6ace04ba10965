/*
 * Parses hexadecimal asset-id text into an AssetId, with a fixed message for each of the three
 * ways it can fail. "+2a" gives 0x2a, while a lone "+" counts as an invalid digit, not as empty.
 */
#include "velmora/assets/tiled/id_property.hpp"

namespace velmora::assets {

std::string_view IdParseError::message() const {
    switch (kind) {
        case Kind::Empty: return "cannot parse integer from empty string";
        case Kind::InvalidDigit: return "invalid digit found in string";
        case Kind::PosOverflow: return "number too large to fit in target type";
    }
    // Reached only for a kind value outside the enum.
    return {};
}

anvil::Result<kiln::kla::AssetId, IdParseError> parse_id_property(std::string_view text) {
    if (text.empty()) return anvil::unexpected(IdParseError{IdParseError::Kind::Empty});
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return anvil::unexpected(IdParseError{IdParseError::Kind::InvalidDigit});
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return anvil::unexpected(IdParseError{IdParseError::Kind::InvalidDigit});
        // A bad digit anywhere is reported before an overflow.
        if (value >> 60 != 0) overflow = true;
        value = (value << 4) | digit;
    }
    // Overflow is only reported once the whole text has been scanned: a seventeenth significant
    // digit overflows, while any number of leading zeros keep the value at 0.
    if (overflow) return anvil::unexpected(IdParseError{IdParseError::Kind::PosOverflow});
    return kiln::kla::AssetId{value};
}

}  // namespace velmora::assets
