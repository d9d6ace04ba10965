#pragma once
// The frame's queued quads are the batcher's draw records; here the conversions queueing uses.

#include <array>
#include <cstdint>

#include "kiln/kla/project_settings.hpp"
#include "kiln/klr/batcher/draw_record.hpp"

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace klr = kiln::klr;

using klr::DrawRecord;
using klr::kTextureKeyFrame;
using klr::SourceRect;

// Depth d becomes d / 32767 × 0.5 + 0.5: 1.0 for 32767, 0.5 for 0, about −0.0000153 for −32768.
constexpr float map_depth(std::int16_t depth) {
    return static_cast<float>(static_cast<double>(depth) / 32767.0 * 0.5 + 0.5);
}

using kla::pack_color;

}  // namespace velmora::world
