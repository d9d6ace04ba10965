// The game's window on a plain X server (Xvfb, 1280 × 800, no window manager) as a player meets it:
// where it opens and at what size, what the screen shows in it (read back from the X server, as
// the screen shows it, and compared with the same golden pictures as the offscreen read-back), a
// resize from outside, and the close button and SIGTERM ending the game gracefully.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "anvil/util/testing/golden_picture.hpp"
#include "velmora/tests/game_process.hpp"
#include "velmora/tests/x_window.hpp"

namespace velmora::testing {
namespace {

using anvil::test_support::golden_picture_mismatch;
using anvil::test_support::Picture;

// Within this of the offscreen goldens: GLX on llvmpipe rasterises as the offscreen driver does.
constexpr int kTolerance = 2;
constexpr const char* kLastLine = "Exited gracefully 🎉";

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        x_ = XDisplay::open();
        ASSERT_TRUE(x_) << "no X server at $DISPLAY";
    }

    // The program's window while it holds: mapped, found by its process id.
    unsigned long window_of(GameProcess& game) {
        const unsigned long window = x_->window_of(game.pid());
        EXPECT_NE(window, 0ul) << "no mapped window of the game\n" << game.output();
        return window;
    }

    Picture picture_of(GameProcess& game) {
        const unsigned long window = window_of(game);
        auto picture = window ? x_->picture(window) : std::nullopt;
        return picture ? *picture : Picture{};
    }

    // Runs `scene` of the picture game held at the splash and at frame `frames`' entries.
    GameProcess start(const GameFolder& folder, const std::string& scene, const std::string& frames) {
        return GameProcess::start(folder, {"VELMORA_CAPTURE_FRAMES=" + frames, "VELMORA_CAPTURE_HOLD=1"},
                                  {"test", scene});
    }

    static void expect_graceful_end(GameProcess& game) {
        EXPECT_FALSE(game.wait_for_hold()) << game.output();
        EXPECT_EQ(game.exit_code(), 0) << game.output();
        EXPECT_TRUE(game.last_line().ends_with(kLastLine)) << game.output();
    }

    std::unique_ptr<XDisplay> x_;
};

// Default settings: a full-screen window, which without a window manager must lay itself over
// the display, and the game drawn at the display's size.
TEST_F(Window, FullScreenByDefaultCoversTheDisplay) {
    const GameFolder folder = GameFolder::picture_game("fullscreen", std::nullopt);
    GameProcess game = start(folder, "sprites", "20");
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    const Picture splash = picture_of(game);
    const XGeometry shown = x_->geometry(window_of(game));
    EXPECT_EQ(shown.x, 0);
    EXPECT_EQ(shown.y, 0);
    EXPECT_EQ(shown.width, x_->screen_width());
    EXPECT_EQ(shown.height, x_->screen_height());
    game.resume();

    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    const Picture picture = picture_of(game);
    EXPECT_EQ(picture.width, std::uint32_t(x_->screen_width()));
    EXPECT_EQ(picture.height, std::uint32_t(x_->screen_height()));
    const std::string why = not_the_game(picture, splash);
    EXPECT_TRUE(why.empty()) << why;
    EXPECT_NE(game.output().find("window: fullscreen mode, logical_size 1280x800, physical_size: 1280x800"),
              std::string::npos)
        << game.output();
    game.resume();
    expect_graceful_end(game);
}

// A windowed game opens at its settings' size and the screen shows what the renderer's own
// read-back shows: the offscreen goldens, scene by scene.
class WindowedScene : public Window, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowedScene, OpensAtTheSettingsSizeAndShowsTheScene) {
    const std::string scene = GetParam();
    const GameFolder folder = GameFolder::picture_game("window-" + scene, windowed(160, 120));
    GameProcess game = start(folder, scene, "20");
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    const Picture splash = picture_of(game);
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    const XGeometry shown = x_->geometry(window_of(game));
    EXPECT_EQ(shown.width, 160);
    EXPECT_EQ(shown.height, 120);
    const Picture picture = picture_of(game);
    const std::string why = not_the_game(picture, splash);
    EXPECT_TRUE(why.empty()) << why;
    const std::string mismatch = golden_picture_mismatch("tests/golden/" + scene + ".png", picture, kTolerance);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    game.resume();
    expect_graceful_end(game);
}

INSTANTIATE_TEST_SUITE_P(Scenes, WindowedScene,
                         ::testing::Values("sprites", "blend", "tiles_text", "surface_shader"),
                         [](const auto& info) { return std::string(info.param); });

// Resized from outside (`xdotool windowsize`), the window's picture follows: the view keeps its
// 160 × 120 units and fills the new size.
TEST_F(Window, AResizedWindowIsFilledAtItsNewSize) {
    const GameFolder folder = GameFolder::picture_game("resize", windowed(160, 120));
    GameProcess game = start(folder, "sprites", "20,40");
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    x_->resize(window_of(game), 320, 240);
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    const XGeometry shown = x_->geometry(window_of(game));
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 240);
    const Picture picture = picture_of(game);
    const std::string mismatch = golden_picture_mismatch("tests/golden/window_resized.png", picture, kTolerance);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    game.resume();
    expect_graceful_end(game);
}

// The close button (the window manager's WM_DELETE_WINDOW) and SIGTERM end the game as its own
// quit does, long before its last listed frame.
TEST_F(Window, TheCloseButtonEndsTheGameGracefully) {
    const GameFolder folder = GameFolder::picture_game("close", windowed(160, 120));
    GameProcess game = start(folder, "sprites", "20,100000");
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    x_->close(window_of(game));
    game.resume();
    expect_graceful_end(game);
}

TEST_F(Window, SigtermEndsTheGameGracefully) {
    const GameFolder folder = GameFolder::picture_game("sigterm", windowed(160, 120));
    GameProcess game = start(folder, "sprites", "20,100000");
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    kill(game.pid(), SIGTERM);
    game.resume();
    expect_graceful_end(game);
}

}  // namespace
}  // namespace velmora::testing
