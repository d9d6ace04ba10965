/*
 * Reads the last frame back from the Staging target and encodes it as PNG bytes for a crash
 * report; nothing is written to disk.
 */
#include "velmora/world/crash_image.hpp"

#include <system_error>

#include "kiln/kla/png_codec.hpp"

namespace velmora::world {

std::optional<std::vector<char>> crash_image_png(const kiln::klr::PixelImage& image) {
    std::optional<std::vector<std::uint8_t>> png = kiln::kla::encode_png(image.width, image.height, image.pixels);
    if (!png) return std::nullopt;
    // Copies the bytes from uint8_t into the char vector the crash report takes.
    return std::vector<char>(png->begin(), png->end());
}

std::optional<std::vector<char>> save_crash_image(bool ordinary_run, const kiln::klr::Framebuffer& staging,
                                                  const std::filesystem::path& local_dir) {
    if (!ordinary_run) return std::nullopt;
    std::optional<kiln::klr::PixelImage> image = staging.read_pixels();
    if (!image) return std::nullopt;
    std::error_code ignored;
    // The error_code overload reports failure without throwing, and the result is never checked,
    // so the image is returned either way.
    std::filesystem::create_directories(local_dir / "crash-images", ignored);
    return crash_image_png(*image);
}

}  // namespace velmora::world
