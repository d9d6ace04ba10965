// Random text as a date surface text for the 226 × 166 surface: decoding gives exactly the
// surface's pixels or one of the codec's errors, memory stays bounded by the surface whatever the
// stream claims, and decoded pixels encode to a text that decodes to them again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "velmora/runner/api/date_surface_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::runner::api;
    constexpr std::uint32_t kWidth = 226, kHeight = 166;
    constexpr std::size_t kPayload = std::size_t{kWidth} * kHeight * 4;
    static DateSurfaceScratch scratch;
    static std::vector<std::uint8_t> pixels;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_date_surface_text(text, kWidth, kHeight, scratch, pixels);
    if (pixels.capacity() > kPayload) std::abort();
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return 0;
    }
    if (pixels.size() != kPayload) std::abort();
    const auto again = encode_date_surface_text(pixels);
    if (!again) std::abort();
    std::vector<std::uint8_t> round;
    DateSurfaceScratch round_scratch;
    if (!decode_date_surface_text(*again, kWidth, kHeight, round_scratch, round) || round != pixels) std::abort();
    flip_rows_swap_red_blue(pixels, kWidth, kHeight);
    return 0;
}
