// The renderer's features as the player sees them: the game program runs a small test game
// (picture_game) on SDL's offscreen driver, one scene per run, and reads the window back through
// the renderer after the flush of frame 20; the picture must match its golden within a small
// tolerance per channel. The X-window tests compare the screen with the same goldens.

#include <gtest/gtest.h>

#include <string>

#include "kiln/kla/testing/golden_picture.hpp"
#include "velmora/tests/game_process.hpp"

namespace velmora::testing {
namespace {

using kiln::kla::testing::golden_picture_mismatch;
using kiln::kla::testing::Picture;

// llvmpipe rounds the same on every run; the tolerance absorbs a change of driver release.
constexpr int kTolerance = 2;

class Pictures : public ::testing::TestWithParam<const char*> {};

TEST_P(Pictures, TheWindowShowsTheScene) {
    const std::string scene = GetParam();
    const GameFolder folder = GameFolder::picture_game("picture-" + scene, windowed(160, 120));
    const std::filesystem::path shots = folder.root / "shots";
    GameProcess game = GameProcess::start(
        folder, {"VELMORA_CAPTURE_FRAMES=20", "VELMORA_CAPTURE_DIR=" + shots.string()}, {"test", scene});
    ASSERT_FALSE(game.wait_for_hold());
    ASSERT_EQ(game.exit_code(), 0) << game.output();
    EXPECT_EQ(game.output().find("still being decoded"), std::string::npos) << game.output();
    EXPECT_NE(game.output().find("Exited gracefully"), std::string::npos) << game.output();
    const auto picture = kiln::kla::testing::read_png_file((shots / "frame-20.png").string());
    ASSERT_TRUE(picture.has_value()) << game.output();
    const std::string why = not_the_game(*picture, Picture{});
    EXPECT_TRUE(why.empty()) << why;
    const std::string mismatch = golden_picture_mismatch("tests/golden/" + scene + ".png", *picture, kTolerance);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

INSTANTIATE_TEST_SUITE_P(Scenes, Pictures, ::testing::Values("sprites", "blend", "tiles_text", "surface_shader"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace velmora::testing
