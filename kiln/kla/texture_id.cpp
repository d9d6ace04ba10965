/*
 * Reads and writes the text form of a TextureId: parse splits at the first `::`, reading the asset
 * id in hex and the frame in decimal, and the TOML reader takes only strings and passes their
 * position on to parse.
 */
#include "kiln/kla/texture_id.hpp"

#include <fmt/format.h>

#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

TomlResult<TextureId> TextureId::parse(std::string_view text, TomlPosition at) {
    const std::size_t sep = text.find("::");
    if (sep == std::string_view::npos) return anvil::unexpected(TomlError::custom("no `::` found in TextureId", at));
    const auto id = parse_unsigned(text.substr(0, sep), 16, UINT64_MAX);
    const auto frame = parse_unsigned(text.substr(sep + 2), 10, UINT32_MAX);
    // Both sides are parsed before either is checked, so a bad id or a bad frame fails alike,
    // quoting the whole text.
    if (!id || !frame)
        return anvil::unexpected(TomlError::invalid_value("string " + debug_quoted(text), kTextureIdExpectation, at));
    return TextureId{AssetId{*id}, static_cast<std::uint32_t>(*frame)};
}

std::string TextureId::to_string() const { return fmt::format("{}::{}", to_hex(animation), frame); }

std::string TextureId::debug() const {
    return fmt::format("TextureId {{ animation: \"{}\", frame: {} }}", to_hex(animation), frame);
}

TomlResult<TextureId> TomlRead<TextureId>::read(const TomlValue& v) {
    if (!v.is(TomlKind::String))
        return anvil::unexpected(TomlError::invalid_type(v.found(), kTextureIdExpectation, v.position()));
    return TextureId::parse(v.as_string(), v.position());
}

}  // namespace kiln::kla
