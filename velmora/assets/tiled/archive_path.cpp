/*
 * Normalises the slash- or backslash-separated paths that Tiled files use to refer to each other,
 * then reads the entry at the normalised path from a zip archive. Text that is not UTF-8 is
 * rejected with its bytes shown escaped, and a ".." that would climb above the first component is
 * rejected before the archive is ever asked.
 */
#include "velmora/assets/tiled/archive_path.hpp"

#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "anvil/util/utf8_scan.hpp"

namespace velmora::assets {

namespace {

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const anvil::util::Utf8Char c = anvil::util::decode_utf8_at(text, i);
        // A U+FFFD result counts as invalid input unless the bytes at i are that character's own
        // encoding EF BF BD.
        if (c.code_point == 0xFFFD && !(c.length == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) return false;
        i += c.length;
    }
    return true;
}

}  // namespace

anvil::Result<std::string, TiledZipReaderErr> normalise_archive_path(std::string_view path) {
    if (!is_utf8(path)) {
        // The bytes outside printable ASCII as \xNN, so the message itself stays text.
        std::string shown;
        for (const char c : path) {
            const auto b = static_cast<unsigned char>(c);
            // Quote and backslash are escaped as well, so the text between the message's quotes is
            // unambiguous: a quote shows as \x22.
            if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') shown.push_back(c);
            else fmt::format_to(std::back_inserter(shown), "\\x{:02X}", b);
        }
        return anvil::unexpected(TiledZipReaderErr{fmt::format("path \"{}\" is not UTF-8", shown)});
    }
    std::vector<std::string_view> parts;
    const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
    std::size_t at = 0;
    // "<=" lets the loop see the part after the last separator, even an empty one;
    // "rooms/../tilesets/./a.tsx" leaves [tilesets, a.tsx] and gives "tilesets/a.tsx", while
    // "../a" and "/a/../../b" both fail.
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return anvil::unexpected(TiledZipReaderErr{fmt::format("path `{}` leaves the archive", path)});
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // A leading separator survives as a single "/", and every separator in the result is "/".
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out += parts[i];
    }
    return out;
}

anvil::Result<kiln::kla::Bytes, TiledZipReaderErr> resolve_archive_path(const kiln::kla::ZipArchiveData& archive,
                                                                        std::string_view path, std::uint64_t max_size) {
    auto normal = normalise_archive_path(path);
    if (!normal) return anvil::unexpected(std::move(normal).error());
    auto bytes = archive.read(*normal, max_size);
    if (!bytes) return anvil::unexpected(TiledZipReaderErr{bytes.error().message()});
    return std::move(*bytes);
}

}  // namespace velmora::assets
