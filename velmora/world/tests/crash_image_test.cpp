// The crash image on a real context: the last finished frame read back from `Staging` and encoded
// as PNG, nothing for a test-suite run.

#include "velmora/world/crash_image.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "kiln/kla/png_codec.hpp"
#include "velmora/world/testing/gl_world.hpp"
#include "velmora/world/tests/gl_suite.hpp"

namespace velmora::world {
namespace {

using testing::Rgba;
using testing::kWindowSize;

class CrashImageTest : public testing::GlSuite {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("velmora-crash-image-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A finished frame: the world drawn into Staging (one colour, a second one in its top-left
    // corner) and shown on the window, which the flush copies back into Staging; then the window
    // is overwritten, as after a swap its contents are undefined.
    void draw_frame() {
        testing::GlWorld& w = *world;
        w.begin();
        w.draw_state->clear_color({40, 80, 120, 255});
        w.draw_state->set_scissor(ScissorRect{0, 0, 8, 8});
        w.draw_state->clear_color({250, 10, 10, 255});
        w.draw_state->set_scissor(std::nullopt);
        w.draw_state->set_target(RenderTarget::WindowFramebuffer);
        w.draw_state->blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
        w.flush();
        const klr::SavedBinding saved = klr::bind_default_framebuffer(*w.renderer, kWindowSize, kWindowSize);
        w.renderer->handle().clear_srgb(0xff00ff00);
        klr::restore_framebuffer(saved);
    }

    std::filesystem::path dir;
};

TEST_F(CrashImageTest, TheImageIsTheLastFinishedFrameOfStaging) {
    draw_frame();
    const std::optional<std::vector<char>> png =
        save_crash_image(true, world->surface(RenderTarget::Staging), dir);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "crash-images"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "crash-images")) << "no file is written";

    const auto picture = kiln::kla::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, kWindowSize);
    ASSERT_EQ(picture->height, kWindowSize);
    EXPECT_EQ(picture->rgba, world->read(RenderTarget::Staging));
    EXPECT_EQ(testing::pixel(picture->rgba, kWindowSize, 2, 2), (Rgba{250, 10, 10, 255}));
    EXPECT_EQ(testing::pixel(picture->rgba, kWindowSize, 40, 40), (Rgba{40, 80, 120, 255}));
}

TEST_F(CrashImageTest, ATestSuiteRunTakesNoImage) {
    draw_frame();
    EXPECT_FALSE(save_crash_image(false, world->surface(RenderTarget::Staging), dir).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "crash-images"));
}

TEST_F(CrashImageTest, AFolderThatCannotBeMadeStillGivesTheImage) {
    draw_frame();
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "crash-images") << "a file in the folder's place";
    EXPECT_TRUE(save_crash_image(true, world->surface(RenderTarget::Staging), dir).has_value());
}

TEST(CrashImagePng, PixelsThatDoNotMatchTheSizeGiveNoImage) {
    EXPECT_FALSE(crash_image_png(kiln::klr::PixelImage{2, 2, std::vector<std::uint8_t>(15)}).has_value());
    EXPECT_FALSE(crash_image_png(kiln::klr::PixelImage{0, 0, {}}).has_value());
    EXPECT_TRUE(crash_image_png(kiln::klr::PixelImage{2, 2, std::vector<std::uint8_t>(16)}).has_value());
}

}  // namespace
}  // namespace velmora::world
