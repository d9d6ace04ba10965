#pragma once
// The text form of a GUID, as banks write it: 32 hexadecimal digits grouped 8-4-4-4-12 by hyphens,
// optionally in braces, in either letter case ("{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}"). The
// groups are the first part, the two 16-bit parts, then the eight bytes in order.

#include <optional>
#include <string>
#include <string_view>

#include "kiln/fmod_audio/fmod_api.hpp"

namespace kiln::fmod_audio {

std::optional<api::Guid> parse_guid(std::string_view text);

// Lower case, in braces.
std::string guid_text(const api::Guid& guid);

// A hash for maps keyed by GUID.
struct GuidHash {
    std::size_t operator()(const api::Guid& guid) const noexcept;
};

}  // namespace kiln::fmod_audio
