#pragma once
// Conversions between the engine's window sizes and what SDL takes. Sizes in physical pixels are
// divided by the pixel density into window units; SDL takes sizes as `int`, and a size of 0 or one
// above INT_MAX must never reach it, so every size is clamped to 1 … INT_MAX on the way in.

#include <climits>
#include <cmath>
#include <cstdint>

#include "anvil/util/saturate.hpp"
#include "kiln/kla/animation_bin.hpp"
#include "kiln/interfaces/window.hpp"

namespace kiln::sdl_backend {

// Truncates toward zero and saturates to 0 … 4,294,967,295; NaN gives 0.
constexpr std::uint32_t saturate_to_u32(float value) { return anvil::util::saturating_cast<std::uint32_t>(value); }

// Negative values (SDL reports no size) give 0.
constexpr std::uint32_t saturate_to_u32(int value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0u; }

// A size in window units: a physical size divided by `pixel_density`, a logical size unchanged.
constexpr kla::UVec2 to_window_units(kle::WindowSize size, float pixel_density) {
    if (const auto* logical = std::get_if<kle::LogicalSize>(&size)) return {logical->x, logical->y};
    const auto& physical = std::get<kle::PhysicalSize>(size);
    return {saturate_to_u32(static_cast<float>(physical.x) / pixel_density),
            saturate_to_u32(static_cast<float>(physical.y) / pixel_density)};
}

// The desktop display mode in pixels: its width and height times the pixel density (the desktop's
// density is taken to be the window's), each truncated toward zero with saturation.
constexpr kle::DisplaySize display_in_pixels(int width, int height, int refresh_rate, float pixel_density) {
    auto scaled = [&](int extent) {
        const double v = static_cast<double>(extent) * static_cast<double>(pixel_density);
        if (!(v > 0.0)) return std::uint32_t{0};
        if (v >= 4294967296.0) return std::uint32_t{UINT32_MAX};
        return static_cast<std::uint32_t>(v);
    };
    return {scaled(width), scaled(height), static_cast<float>(refresh_rate)};
}

// A window width or height as SDL takes it.
constexpr int sdl_window_extent(std::uint32_t value) {
    if (value == 0) return 1;
    return value > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

struct SdlSize {
    int w = 0;
    int h = 0;
    friend constexpr bool operator==(SdlSize, SdlSize) = default;
};

constexpr SdlSize sdl_window_size(kla::UVec2 size) { return {sdl_window_extent(size.x), sdl_window_extent(size.y)}; }

// The text-input area in window units as SDL takes it: the position within −2^30 … 2^30 − 1, the
// width and height within 1 … 2^30 − 1.
struct TextInputArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend constexpr bool operator==(TextInputArea, TextInputArea) = default;
};

inline constexpr std::int64_t kTextInputPositionMin = -1'073'741'824;
inline constexpr std::int64_t kTextInputPositionMax = 1'073'741'823;
inline constexpr std::int64_t kTextInputExtentMax = 1'073'741'823;

constexpr TextInputArea text_input_area(kla::UVec2 position, kla::UVec2 size) {
    auto pos = [](std::uint32_t v) {
        const auto w = static_cast<std::int64_t>(v);
        return static_cast<int>(w < kTextInputPositionMin ? kTextInputPositionMin
                                : w > kTextInputPositionMax ? kTextInputPositionMax
                                                            : w);
    };
    auto extent = [](std::uint32_t v) {
        const auto w = static_cast<std::int64_t>(v);
        return static_cast<int>(w < 1 ? 1 : w > kTextInputExtentMax ? kTextInputExtentMax : w);
    };
    return {pos(position.x), pos(position.y), extent(size.x), extent(size.y)};
}

}  // namespace kiln::sdl_backend
