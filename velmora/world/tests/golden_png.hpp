#pragma once
// PNG golden files for pictures read back in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::world::testing {

// Compares RGBA pixels (top row first) with a PNG golden file; VELMORA_UPDATE_GOLDEN=1 writes
// the file instead.
// Decodes a PNG into RGBA pixels, top row first; false for bytes that are not one.
bool decode_png(const std::vector<std::uint8_t>& png, std::uint32_t& width, std::uint32_t& height,
                std::vector<std::uint8_t>& rgba);

void expect_golden_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& rgba);

}  // namespace velmora::world::testing
