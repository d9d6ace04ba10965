// The window builtins on a real window (the SDL backend under Xvfb): modes and sprite cursors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "kiln/sdl_backend/backend.hpp"
#include "kiln/sdl_backend/cursor.hpp"
#include "velmora/runner/api/window.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace kle = kiln::kle;
namespace kla = kiln::kla;
namespace sdl = kiln::sdl_backend;

// Both ids are only ever used as the asset ids of the two animations that SetUp inserts, and
// `set_cursor` always targets `kSprite`.
constexpr uint64_t kSprite = 0x7100;     // 16 × 16, one frame, pixels kept
constexpr uint64_t kNoPixels = 0x7101;   // 16 × 16, no pixels kept

// Each test gets a real SDL backend on X11 in a 640 × 480 window, moved into the engine of a
// `WorldScripts`, plus the window builtins, both sprites and a NaN global.
class WindowX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver is chosen through the environment before the backend is created; the final 1
        // overwrites any value already set.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        auto backend = sdl::SdlBackend::create("Velmora window test", kle::WindowMode::window(kle::PhysicalSize{640, 480}),
                                               sdl::SdlBackendFlags::DepthStencil);
        // Without a reachable X server the backend is an error, and the assertion ends the test
        // with its rendered message.
        ASSERT_TRUE(backend) << backend.error().render();
        // The raw pointer is taken before the owning handle is moved into the engine, so it stays
        // valid only until TearDown resets the engine.
        backend_ = backend->get();
        // The engine runs on the real platform; its loop of the test platform goes first.
        w.engine.event_loop.reset();
        // The same clock value feeds both the moving average and the engine.
        const kle::FrameClock clock(60, 1);
        w.engine.engine = std::make_unique<kle::Engine>(kla::ProjectSettings{}, kle::MovingAverage(clock), clock,
                                                        std::move(*backend),
                                                        std::make_unique<kle::testing::FakeAudio>(&w.engine.trace));
        // Without these builtins every `window_*` call in the scripts below would fail.
        ASSERT_TRUE(w.host.add_builtins(window::window_builtins()));
        add_sprite(kSprite, true);
        add_sprite(kNoPixels, false);
        // The NaN reaches the builtin through a global, so the NaN-scale test can pass it to
        // `window_set_cursor_sprite_ext` by name.
        w.set_global("nan_scale", vm::Value::number(std::numeric_limits<double>::quiet_NaN()));
    }

    void TearDown() override {
        // The cache is emptied before the engine, which owns the backend, is reset, so its cursors
        // are released while the backend that made them still exists.
        window::clear_cursor_cache();
        w.engine.engine.reset();
    }

    // Inserts an Animation asset with a 16 × 16 frame under `id`, named after its hex id. When
    // `pixels` is false the asset has no image, which the cursor builtin must accept without
    // building anything.
    void add_sprite(uint64_t id, bool pixels) {
        auto animation = std::make_shared<kla::Animation>();
        animation->frame_size = {16, 16};
        animation->dimensions = {16, 16};
        kla::AnimationAsset asset{std::nullopt, std::move(animation)};
        if (pixels) {
            kla::AnimationBin image;
            image.dimensions = {16, 16};
            // A single level of 16 × 16 × 4 = 1024 bytes, four per pixel, each set to 200.
            image.levels.emplace_back(16 * 16 * 4, uint8_t(200));
            asset.image = std::move(image);
        }
        auto entry = kla::make_entry(kla::MetaProperties{kla::AssetId(id), "Animation", {}},
                                     *kla::MetaPath::make("cursor_" + kla::to_hex(kla::AssetId(id)) + ".meta.toml"), {},
                                     std::move(asset));
        // An assertion in a void helper only returns from the helper; SetUp carries on and the
        // test is marked failed.
        ASSERT_TRUE(w.world.assets.insert_entry(std::move(entry), false));
    }

    // `std::to_string(double)` writes six decimals, so a scale of 2.0 reaches the script as
    // "2.000000"; the result is the script's printed transcript, empty when nothing failed.
    std::string set_cursor(double scale) {
        return w.run("window_set_cursor_sprite_ext(" + std::to_string(kSprite) + ", " + std::to_string(scale) + ");");
    }

    world::testing::WorldScripts w;
    sdl::SdlBackend* backend_ = nullptr;
};

// While fullscreen, `window_set_size` answers false and changes nothing; only
// `window_set_windowed` leaves fullscreen and sets the output size, after which `window_set_size`
// is accepted.
TEST_F(WindowX11, SizeIsRefusedWhileFullscreenAndWindowedLeavesIt) {
    EXPECT_EQ(w.run("window_set_fullscreen(false); print(window_is_fullscreen());"), "true\n");
    EXPECT_EQ(w.run("print(window_set_size(800, 600), window_is_fullscreen());"), "false true\n");
    EXPECT_EQ(w.run("window_enable_borderless_fullscreen(false); print(window_is_fullscreen());"), "true\n");
    EXPECT_EQ(w.run("window_set_windowed(1024, 768); print(window_is_fullscreen(), window_get_output_width(),"
                    " window_get_output_height());"),
              "false 1024 768\n");
    EXPECT_EQ(w.run("print(window_set_size(800, 600), string(window_get_output_dimensions()));"), "true [800, 600]\n");
    // An empty transcript means each of these calls ran without a runtime error.
    EXPECT_EQ(w.run("window_center(); window_raise(); window_sync(); window_hide_cursor();"), "");
}

// The cache holds one cursor per sprite: the same scale reuses it, and a new scale builds a
// replacement and frees the old one.
TEST_F(WindowX11, ASpriteCursorIsBuiltOncePerScale) {
    const uint64_t made = sdl::cursors_created();
    EXPECT_EQ(set_cursor(2.0), "");
    EXPECT_EQ(sdl::cursors_created(), made + 1);
    const window::CachedCursor* entry = window::cached_cursor(kSprite, 2.0f);
    ASSERT_NE(entry, nullptr);
    // 16 pixels at scale 2 gives 32 × 32.
    EXPECT_EQ(sdl::cursor_dimensions(entry->cursor), (std::pair{32u, 32u}));

    EXPECT_EQ(set_cursor(2.0), "");
    EXPECT_EQ(sdl::cursors_created(), made + 1) << "a second equal call reuses the cursor";

    // The live count is taken after the first cursor exists, so an unchanged count after the
    // rebuild means one cursor was made and the old one freed.
    const uint64_t live = sdl::live_cursors();
    EXPECT_EQ(set_cursor(3.0), "");
    EXPECT_EQ(sdl::cursors_created(), made + 2);
    EXPECT_EQ(sdl::live_cursors(), live) << "the replaced cursor is freed";
    entry = window::cached_cursor(kSprite, 3.0f);
    ASSERT_NE(entry, nullptr);
    // 16 × 3 = 48 pixels a side.
    EXPECT_EQ(sdl::cursor_dimensions(entry->cursor), (std::pair{48u, 48u}));
    EXPECT_EQ(window::cached_cursor(kSprite, 2.0f), nullptr);
}

// Each refusal here is checked against the creation counter, which must not move.
TEST_F(WindowX11, BadSpritesAndScalesFailWithoutMakingACursor) {
    const uint64_t made = sdl::cursors_created();
    // A shape asset is not an Animation, so the id is refused by its type.
    EXPECT_EQ(w.run("window_set_cursor_sprite_ext(" + std::to_string(kla::to_u64(world::testing::kBoxShape)) + ", 1);"),
              "error: runtime error: invalid asset id, required Animation\n");
    // (The transcript hides what looks like a hexadecimal number, here the "0x0".)
    EXPECT_NE(set_cursor(0.0).find("error: runtime error: cursor scale 0 gives a 0x"), std::string::npos);
    // A scale of 0 gives a zero-sized side, which `cursor_size` turns into no size at all.
    auto size = window::cursor_size(16, 16, 0.0f);
    EXPECT_FALSE(size.has_value());
    // (The transcript hides what looks like a hexadecimal number, here the "0x0".)
    EXPECT_NE(w.run("window_set_cursor_sprite_ext(" + std::to_string(kSprite) + ", nan_scale);")
                  .find("error: runtime error: cursor scale NaN gives a 0x"),
              std::string::npos);
    // 16 × 1e9 exceeds the 32-bit range, so each side reports 4294967295, the largest 32-bit
    // unsigned value, and the 256-pixel limit refuses it.
    EXPECT_EQ(set_cursor(1e9),
              "error: runtime error: cursor scale 1000000000 gives a 4294967295x4294967295 cursor; each side must be "
              "1 to 256 pixels\n");
    // An animation without pixels is accepted silently: no error is printed and no cursor is
    // created.
    EXPECT_EQ(w.run("window_set_cursor_sprite_ext(" + std::to_string(kNoPixels) + ", 1);"), "");
    EXPECT_EQ(sdl::cursors_created(), made);
    EXPECT_EQ(window::cached_cursor(kSprite, 0.0f), nullptr);
}

// A creation failure is logged, not reported to the script, and the cursor cached at scale 1 stays
// both cached and alive.
TEST_F(WindowX11, AFailedBuildKeepsThePreviousCursor) {
    EXPECT_EQ(set_cursor(1.0), "");
    const window::CachedCursor* before = window::cached_cursor(kSprite, 1.0f);
    ASSERT_NE(before, nullptr);
    const sdl::CursorId kept = before->cursor;
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::window"));
    // Makes the next SDL cursor creation fail with this message.
    sdl::testing::fail_next_cursor("Out of memory");
    EXPECT_EQ(set_cursor(2.0), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error failed to create cursor: Out of memory"});
    const window::CachedCursor* after = window::cached_cursor(kSprite, 1.0f);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->cursor, kept);
    // The kept cursor still has dimensions, so it was not freed when the build at scale 2 failed.
    EXPECT_TRUE(sdl::cursor_dimensions(kept).has_value());
}

}  // namespace
}  // namespace velmora::runner::api
