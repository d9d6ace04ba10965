/*
 * Checks the pure conversions between display sizes, window units and pixels, and the clamps
 * applied before sizes reach SDL. Float results are truncated toward zero and saturated to the
 * unsigned 32-bit range, with NaN and negative values giving 0. Sizes passed to SDL are kept
 * between 1 and INT_MAX, and text input areas have their own per-field cap.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kiln/sdl_backend/window_units.hpp"

namespace kiln::sdl_backend {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(WindowUnits, TheDisplayModeTimesTheDensityOnceAndSaturated) {
    struct Case {
        int width, height;
        float density;
        std::uint32_t expected_width, expected_height;
    };
    // The density applies once to each extent: 1001 × 1.25 = 1251.25 gives 1251, and 7 × 1.25 =
    // 8.75 gives 8. INT_MAX × 4 exceeds 32 bits and saturates, a negative width gives 0, and a NaN
    // density gives 0 for both extents.
    const Case cases[] = {
        {1920, 1080, 1.0f, 1920, 1080},
        {1440, 900, 2.0f, 2880, 1800},
        {1920, 1080, 1.5f, 2880, 1620},
        {1001, 7, 1.25f, 1251, 8},  // truncated toward zero
        {INT_MAX, 10, 4.0f, UINT32_MAX, 40},
        {-5, 0, 2.0f, 0, 0},
        {640, 480, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        const kle::DisplaySize got = display_in_pixels(c.width, c.height, 60, c.density);
        EXPECT_EQ(got.width, c.expected_width) << c.width << " x " << c.density;
        EXPECT_EQ(got.height, c.expected_height) << c.height << " x " << c.density;
        EXPECT_EQ(got.refresh_rate, 60.0f);
    }
}

TEST(WindowUnits, PhysicalSizesDivideByThePixelDensityAndSaturate) {
    struct Case {
        kle::WindowSize size;
        float density;
        kla::UVec2 expected;
    };
    // Only physical sizes are divided: 1921 / 2 = 960.5 gives 960, and dividing by 0.5 doubles the
    // size, so UINT32_MAX saturates. Negative or infinite densities give 0. Logical sizes pass
    // unchanged whatever the density, even NaN.
    const Case cases[] = {
        {kle::PhysicalSize{1920, 1080}, 1.5f, {1280, 720}},
        {kle::PhysicalSize{1920, 1080}, 1.0f, {1920, 1080}},
        {kle::PhysicalSize{1921, 1081}, 2.0f, {960, 540}},  // truncated toward zero
        {kle::PhysicalSize{5, 7}, 0.5f, {10, 14}},
        {kle::PhysicalSize{UINT32_MAX, UINT32_MAX}, 0.5f, {UINT32_MAX, UINT32_MAX}},  // saturates
        {kle::PhysicalSize{640, 0}, 0.0f, {UINT32_MAX, 0}},  // 640 / 0 is infinite; 0 / 0 is NaN
        {kle::PhysicalSize{640, 480}, kNaN, {0, 0}},
        {kle::PhysicalSize{640, 480}, -1.0f, {0, 0}},
        {kle::PhysicalSize{640, 480}, kInf, {0, 0}},
        {kle::LogicalSize{1920, 1080}, 1.5f, {1920, 1080}},  // logical sizes pass unchanged
        {kle::LogicalSize{UINT32_MAX, 0}, kNaN, {UINT32_MAX, 0}},
    };
    for (const Case& c : cases) {
        const kla::UVec2 got = to_window_units(c.size, c.density);
        EXPECT_EQ(got, c.expected) << "index " << c.size.index() << " density " << c.density << ": " << got.text();
    }
}

TEST(WindowUnits, SaturatingConversionOfFloats) {
    struct Case {
        float value;
        std::uint32_t expected;
    };
    // 4294967040 is the largest float below 2^32, so it converts exactly. 4294967296 is 2^32
    // itself and saturates.
    const Case cases[] = {
        {0.0f, 0},      {-0.0f, 0},        {0.99f, 0},         {1.0f, 1},
        {-5.0f, 0},     {kNaN, 0},         {kInf, UINT32_MAX}, {-kInf, 0},
        {4294967040.0f, 4294967040u},      {4294967296.0f, UINT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(saturate_to_u32(c.value), c.expected) << c.value;
}

TEST(WindowUnits, SizesReachSdlWithinOneToIntMax) {
    struct Case {
        std::uint32_t value;
        int expected;
    };
    const Case cases[] = {
        {0, 1},
        {1, 1},
        {1280, 1280},
        {static_cast<std::uint32_t>(INT_MAX), INT_MAX},
        {static_cast<std::uint32_t>(INT_MAX) + 1, INT_MAX},
        {UINT32_MAX, INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(sdl_window_extent(c.value), c.expected) << c.value;
    // Each axis is clamped on its own, so 0 becomes 1 and UINT32_MAX becomes INT_MAX.
    EXPECT_EQ(sdl_window_size({0, UINT32_MAX}), (SdlSize{1, INT_MAX}));
}

TEST(WindowUnits, TextInputAreaClamps) {
    struct Case {
        kla::UVec2 position, size;
        TextInputArea expected;
    };
    // Each field is capped at 1,073,741,823 (2^30 − 1) and a zero size becomes 1. So 1,073,741,824
    // drops by one, UINT32_MAX falls to the cap, and a height of 1 is kept.
    const Case cases[] = {
        {{0, 0}, {0, 0}, {0, 0, 1, 1}},
        {{10, 20}, {300, 40}, {10, 20, 300, 40}},
        {{1'073'741'823, 1'073'741'824}, {1'073'741'823, 1'073'741'824}, {1'073'741'823, 1'073'741'823, 1'073'741'823, 1'073'741'823}},
        {{UINT32_MAX, UINT32_MAX}, {UINT32_MAX, 1}, {1'073'741'823, 1'073'741'823, 1'073'741'823, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(text_input_area(c.position, c.size), c.expected) << c.position.text();
}

}  // namespace
}  // namespace kiln::sdl_backend
