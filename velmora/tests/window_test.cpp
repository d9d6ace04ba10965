// The game's window on a plain X server (Xvfb, 1280 × 800, no window manager) as a player meets it:
// where it opens and at what size, what the screen shows in it (read back from the X server, as
// the screen shows it, and compared with the same golden pictures as the offscreen read-back), a
// resize from outside, a mode set by the start-up scripts, the close button and SIGTERM ending the
// game gracefully, and the example game's sights.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "kiln/kla/testing/golden_picture.hpp"
#include "velmora/tests/game_process.hpp"
#include "velmora/tests/x_window.hpp"

namespace velmora::testing {
namespace {

using kiln::kla::testing::golden_picture_mismatch;
using kiln::kla::testing::Picture;

// GLX on llvmpipe rasterises as the offscreen driver does, so the screen matches the offscreen
// goldens within this; it absorbs a change of driver release.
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

    // The held game's window: `width` × `height`, showing the golden picture `golden` (in
    // tests/golden), which is neither one colour nor `splash`.
    void expect_window_shows(GameProcess& game, int width, int height, const std::string& golden,
                             const Picture& splash = {}) {
        const XGeometry shown = x_->geometry(window_of(game));
        EXPECT_EQ(shown.width, width);
        EXPECT_EQ(shown.height, height);
        const Picture picture = picture_of(game);
        const std::string why = not_the_game(picture, splash);
        EXPECT_TRUE(why.empty()) << why;
        const std::string mismatch = golden_picture_mismatch("tests/golden/" + golden + ".png", picture, kTolerance);
        EXPECT_TRUE(mismatch.empty()) << mismatch;
    }

    static void expect_graceful_end(GameProcess& game) {
        EXPECT_FALSE(game.wait_for_hold()) << "the game went on to its next listed frame instead of ending\n"
                                           << game.output();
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
    expect_window_shows(game, 160, 120, scene, splash);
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
    expect_window_shows(game, 320, 240, "window_resized");
    game.resume();
    expect_graceful_end(game);
}

// A mode that the start-up scripts set: the game draws for the window's new size, not for the one
// start-up read before the scripts ran.
struct StartupMode {
    const char* mode;          // the picture game's second test name
    bool starts_full_screen;   // else windowed at 160 × 120
    int width;                 // 0: the screen's
    int height;
    const char* golden;
};

const StartupMode kStartupModes[] = {
    {"fullscreen", false, 0, 0, "sprites_fullscreen"},
    {"windowed", true, 320, 240, "window_resized"},
};

void PrintTo(const StartupMode& mode, std::ostream* out) { *out << mode.mode; }

class ModeSetInStartUp : public Window, public ::testing::WithParamInterface<StartupMode> {};

TEST_P(ModeSetInStartUp, TheGameDrawsForTheNewSize) {
    const StartupMode& mode = GetParam();
    const GameFolder folder = GameFolder::picture_game(
        std::string("mode-") + mode.mode,
        mode.starts_full_screen ? std::nullopt : std::optional<std::string>(windowed(160, 120)));
    GameProcess game = GameProcess::start(folder, {"VELMORA_CAPTURE_FRAMES=20", "VELMORA_CAPTURE_HOLD=1"},
                                          {"test", "sprites", mode.mode});
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    expect_window_shows(game, mode.width ? mode.width : x_->screen_width(),
                        mode.height ? mode.height : x_->screen_height(), mode.golden);
    EXPECT_EQ(game.output().find("still being decoded"), std::string::npos) << game.output();
    game.resume();
    expect_graceful_end(game);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeSetInStartUp, ::testing::ValuesIn(kStartupModes),
                         [](const auto& info) { return std::string(info.param.mode); });

// The example game as a player sees it: its scripted tour (`test example_tour`, at 240 steps a
// second so that it takes seconds) holds the game still at a few sights, each announced with the
// world frames that show it, and a frame inside each is read from the screen: the cottage yard
// after start-up, the player after a walk to the right, the meadow through the gate, and Wren's
// first line in the conversation box.
struct Sight {
    const char* name;    // as the tour announces it
    const char* golden;  // in tests/golden
    std::uint64_t frame;
};

// Late in each sight, so that the images decoded in the background are all on the GPU even on a
// busy machine.
constexpr Sight kExampleSights[] = {
    {"first room", "meadow_first_room", 140},
    {"walked right", "meadow_walked_right", 300},
    {"second room", "meadow_second_room", 460},
    {"conversation", "meadow_conversation", 740},
};

// The first and last frame of `sight` from the tour's line "meadow tour: <sight>, frames <first>
// to <last>"; none before the tour has announced it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> sight_frames(const std::string& output,
                                                                     const std::string& sight) {
    const std::string line = "meadow tour: " + sight + ", frames ";
    const std::size_t at = output.find(line);
    unsigned long long first = 0, last = 0;
    if (at == std::string::npos || std::sscanf(output.c_str() + at + line.size(), "%llu to %llu", &first, &last) != 2)
        return std::nullopt;
    return std::pair{std::uint64_t(first), std::uint64_t(last)};
}

TEST_F(Window, TheExampleGameShowsItsSights) {
    const GameFolder folder = GameFolder::example("meadow", windowed(320, 180));
    std::string frames;
    for (const Sight& sight : kExampleSights) frames += (frames.empty() ? "" : ",") + std::to_string(sight.frame);
    GameProcess game = GameProcess::start(folder, {"VELMORA_CAPTURE_FRAMES=" + frames, "VELMORA_CAPTURE_HOLD=1"},
                                          {"--fps", "240", "test", "example_tour"});
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    const Picture splash = picture_of(game);
    for (const Sight& sight : kExampleSights) {
        SCOPED_TRACE(sight.name);
        game.resume();
        ASSERT_TRUE(game.wait_for_hold()) << game.output();
        const auto shown = sight_frames(game.output(), sight.name);
        ASSERT_TRUE(shown) << "the tour has not reached \"" << sight.name << "\" by frame " << sight.frame << "\n"
                           << game.output();
        ASSERT_TRUE(shown->first <= sight.frame && sight.frame <= shown->second)
            << "frame " << sight.frame << " does not show \"" << sight.name << "\", frames " << shown->first << " to "
            << shown->second << " do: the tour has changed";
        expect_window_shows(game, 320, 180, sight.golden, splash);
    }
    EXPECT_EQ(game.output().find("still being decoded"), std::string::npos) << game.output();
    game.resume();
    expect_graceful_end(game);
}

// The close button (the window manager's WM_DELETE_WINDOW) and SIGTERM end the game as its own
// quit does, within the next frames: an ending the game missed shows as a hold at frame 40.
struct Ending {
    const char* name;
    void (*end)(XDisplay& x, unsigned long window, pid_t pid);
};

const Ending kEndings[] = {
    {"CloseButton", [](XDisplay& x, unsigned long window, pid_t) { x.close(window); }},
    {"Sigterm", [](XDisplay&, unsigned long, pid_t pid) { kill(pid, SIGTERM); }},
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndedByThePlayer : public Window, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndedByThePlayer, TheGameEndsGracefully) {
    const Ending& ending = GetParam();
    const GameFolder folder = GameFolder::picture_game(std::string("end-") + ending.name, windowed(160, 120));
    GameProcess game = start(folder, "sprites", "20,40");
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    game.resume();
    ASSERT_TRUE(game.wait_for_hold()) << game.output();
    ending.end(*x_, window_of(game), game.pid());
    game.resume();
    expect_graceful_end(game);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedByThePlayer, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
