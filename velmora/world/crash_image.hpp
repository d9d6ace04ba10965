#pragma once
// The picture attached to the crash report of a fatal script error: the last finished frame, read
// back from the `Staging` target (the window's back buffer is undefined after a swap) and encoded
// as PNG in memory. No file is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "kiln/klr/framebuffer.hpp"

namespace velmora::world {

// None for a test-suite run (`ordinary_run` false), when the pixels cannot be read, or when
// encoding fails. Makes sure "crash-images" exists in `local_dir` first (a failure there is
// ignored).
std::optional<std::vector<char>> save_crash_image(bool ordinary_run, const kiln::klr::Framebuffer& staging,
                                                  const std::filesystem::path& local_dir);

// The encoding step alone, for pixels already read.
std::optional<std::vector<char>> crash_image_png(const kiln::klr::PixelImage& image);

}  // namespace velmora::world
