#pragma once
// Debian's DejaVu fonts, read once per test program, for the text tests and benchmarks.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kiln::kle::testing {

inline std::shared_ptr<const std::vector<std::uint8_t>> font_bytes(const std::string& file) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/" + file, std::ios::binary);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
    return bytes;
}

inline std::shared_ptr<const std::vector<std::uint8_t>> dejavu_sans() {
    static const auto bytes = font_bytes("DejaVuSans.ttf");
    return bytes;
}

}  // namespace kiln::kle::testing
