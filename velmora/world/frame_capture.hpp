#pragma once
// Pictures of chosen world frames for the offscreen picture tests: after the flush of a listed
// frame, the window's back buffer is read back through the renderer (what the swap is about to
// show) and written as "frame-<n>.png". After the last listed frame the game ends gracefully.
//
//   VELMORA_CAPTURE_FRAMES=30,90 VELMORA_CAPTURE_DIR=/tmp/shots velmora
//
// Frames count world frames from 1. Images are decoded in the background after start-up, so a
// listed frame taken before the last of them reached the GPU is logged at WARN: a picture test
// whose frame comes too early sees the warning instead of a picture with sprites missing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "kiln/kla/animation_bin.hpp"

namespace kiln::klr {
class GlContext;
}

namespace velmora::world {

class FrameCapture {
public:
    // None unless both variables are set; a listed frame that is not a positive number is left
    // out with a WARN.
    static std::optional<FrameCapture> from_environment();
    FrameCapture(std::vector<std::uint64_t> frames, std::filesystem::path dir);

    // Counts one flushed world frame; takes its picture when it is listed. True once the last
    // listed frame has been taken.
    bool after_flush(const kiln::klr::GlContext& context, kiln::kla::UVec2 window_pixels, bool images_pending);

    static std::vector<std::uint64_t> parse_frames(std::string_view text);

private:
    std::vector<std::uint64_t> frames_;  // ascending, without repeats
    std::filesystem::path dir_;
    std::uint64_t frame_ = 0;
};

}  // namespace velmora::world
