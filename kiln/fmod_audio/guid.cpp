/*
 * Converts GUIDs between the api::Guid struct and their hyphenated hexadecimal text, and hashes
 * them for unordered containers; parse_guid accepts what guid_text writes, in either letter case,
 * with or without braces.
 */
#include "kiln/fmod_audio/guid.hpp"

#include <cstring>

#include <fmt/format.h>

#include "anvil/util/hash.hpp"

namespace kiln::fmod_audio {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<api::Guid> parse_guid(std::string_view text) {
    // Only a 38-character text is checked for braces; a 37-character text with a single brace
    // fails the length test below.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    std::uint8_t bytes[16];
    std::size_t n = 0;
    // Each hex group has an even length and starts right after a hyphen, so text[i + 1] stays in
    // range and the loop fills exactly 16 bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    api::Guid guid;
    // The first group is read with the most significant byte first: "0f3c5a2e" gives 0x0f3c5a2e.
    // The last eight bytes are copied into data4 in text order.
    guid.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
                 bytes[3];
    guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.data4.data(), bytes + 8, 8);
    return guid;
}

std::string guid_text(const api::Guid& g) {
    return fmt::format("{{{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}}}", g.data1, g.data2,
                       g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                       g.data4[7]);
}

std::size_t GuidHash::operator()(const api::Guid& guid) const noexcept {
    return anvil::util::hash_bytes(&guid, sizeof guid);
}

}  // namespace kiln::fmod_audio
