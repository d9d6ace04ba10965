#pragma once
// Pictures of chosen world frames for the picture tests.
//
// Read-back: after the flush of a listed frame, the window's back buffer is read back through the
// renderer (what the swap is about to show) and written as "frame-<n>.png"; after the last listed
// frame the game ends gracefully.
//
//   VELMORA_CAPTURE_FRAMES=30,90 VELMORA_CAPTURE_DIR=/tmp/shots velmora
//
// Hold: with VELMORA_CAPTURE_HOLD=1 the program stops itself (SIGSTOP) while the window shows a
// picture, so that a test can read the window back from the X server as the screen shows it and
// then let it go on (SIGCONT). It stops once with the splash on screen, before the first world
// frame, and once after each listed frame has been swapped onto the screen, before the next frame
// is drawn; after the last of them the game ends gracefully. The directory is optional then.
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
    // None unless frames are listed and a directory or hold is given; a listed frame that is not a
    // positive number is left out with a WARN.
    static std::optional<FrameCapture> from_environment();
    // No read-back when `dir` is empty.
    FrameCapture(std::vector<std::uint64_t> frames, std::filesystem::path dir, bool hold = false);

    // Counts one flushed world frame; reads its picture back when it is listed. True once the
    // last listed frame has been read back without hold.
    bool after_flush(const kiln::klr::GlContext& context, kiln::kla::UVec2 window_pixels, bool images_pending);

    // Called before each frame draws: stops the process when the picture on screen is one to hold
    // (the splash, or a listed frame swapped since). True once the last listed frame was held.
    bool hold_if_due();

    static std::vector<std::uint64_t> parse_frames(std::string_view text);

private:
    std::vector<std::uint64_t> frames_;  // ascending, without repeats
    std::filesystem::path dir_;
    std::uint64_t frame_ = 0;
    bool hold_ = false;
    // The picture on screen waiting to be held: 0 for the splash.
    std::optional<std::uint64_t> hold_due_;
};

}  // namespace velmora::world
