/*
 * Names the refused value in the map-type error, spelling a date-time out with its text.
 */
#include "velmora/assets/meta_maps.hpp"

#include <fmt/format.h>

namespace velmora::assets {

std::string found_for_map(const kiln::kla::TomlValue& v) {
    if (v.is(kiln::kla::TomlKind::DateTime)) return fmt::format("date-time `{}`", v.as_string());
    return v.found();
}

}  // namespace velmora::assets
