/*
 * Saves chosen frames as PNG files and can stop the process so the screen can be looked at.
 * from_environment reads the frame list, output directory and hold flag from environment
 * variables. after_flush runs once per flushed frame, counting from 1, and for a listed frame
 * writes the window's pixels and marks a hold as due; hold_if_due then logs and raises SIGSTOP.
 * When the last listed frame is done, after_flush returns true if not holding, and hold_if_due
 * returns true if holding.
 */
#include "velmora/world/frame_capture.hpp"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "kiln/kla/png_codec.hpp"
#include "kiln/klr/framebuffer.hpp"

namespace velmora::world {

namespace {

spdlog::logger& capture_log() { return anvil::named_logger("velmora::capture"); }

}  // namespace

// Items are split on commas; an empty item, one with trailing text such as "3x", or 0 is logged
// and skipped, then the list is sorted and deduplicated so after_flush can binary-search it and
// back() is the last frame: "5,2,5,x" gives [2, 5].
std::vector<std::uint64_t> FrameCapture::parse_frames(std::string_view text) {
    std::vector<std::uint64_t> frames;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        std::uint64_t frame = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), frame);
        if (error != std::errc() || end != item.data() + item.size() || frame == 0)
            capture_log().warn("VELMORA_CAPTURE_FRAMES: {:?} is not a frame number; left out", item);
        else
            frames.push_back(frame);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::optional<FrameCapture> FrameCapture::from_environment() {
    const char* frames = std::getenv("VELMORA_CAPTURE_FRAMES");
    const char* dir = std::getenv("VELMORA_CAPTURE_DIR");
    const char* hold = std::getenv("VELMORA_CAPTURE_HOLD");
    const bool holding = hold != nullptr && std::string_view(hold) == "1";
    // Holding needs no directory; without holding, an unset or empty directory turns capture off.
    if (frames == nullptr || (!holding && (dir == nullptr || *dir == '\0'))) return std::nullopt;
    std::vector<std::uint64_t> listed = parse_frames(frames);
    if (listed.empty()) return std::nullopt;
    return FrameCapture(std::move(listed), dir ? dir : "", holding);
}

FrameCapture::FrameCapture(std::vector<std::uint64_t> frames, std::filesystem::path dir, bool hold)
    : frames_(std::move(frames)), dir_(std::move(dir)), hold_(hold) {
    // A hold starts out due at frame 0, so the first hold_if_due stops on the splash before any
    // frame is counted.
    if (hold_) hold_due_ = 0;
}

bool FrameCapture::hold_if_due() {
    if (!hold_due_) return false;
    const std::uint64_t frame = *hold_due_;
    hold_due_.reset();
    if (frame == 0)
        capture_log().info("the splash is on screen; held for a picture");
    else
        capture_log().info("frame {} is on screen; held for a picture", frame);
    capture_log().flush();
    // SIGSTOP cannot be caught, so the process stays stopped until it is continued from outside,
    // e.g. by SIGCONT.
    std::raise(SIGSTOP);
    return !frames_.empty() && frame == frames_.back();
}

bool FrameCapture::after_flush(const kiln::klr::GlContext& context, kiln::kla::UVec2 window_pixels,
                               bool images_pending) {
    // The count is raised before the check, so the first flush is frame 1, which is why
    // parse_frames rejects 0.
    ++frame_;
    if (!std::binary_search(frames_.begin(), frames_.end(), frame_)) return false;
    if (hold_) hold_due_ = frame_;
    if (images_pending) capture_log().warn("frame {} taken while images were still being decoded", frame_);
    // In hold-only mode there is no directory, so nothing is written.
    if (dir_.empty()) return false;
    const std::filesystem::path path = dir_ / ("frame-" + std::to_string(frame_) + ".png");
    const auto image = kiln::klr::read_window_pixels(context, window_pixels.x, window_pixels.y);
    const auto png = image ? kiln::kla::encode_png(image->width, image->height, image->pixels) : std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::ofstream out(path, std::ios::binary);
    if (png) out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // A failed read, encode or write is logged as an error, and capture goes on with later frames.
    if (!png || !out)
        capture_log().error("frame {}: the picture could not be written to {}", frame_, path.string());
    else
        capture_log().info("frame {} written to {}", frame_, path.string());
    // When holding, the end is reported by hold_if_due instead, after the stop.
    return !hold_ && frame_ == frames_.back();
}

}  // namespace velmora::world
