// The renderer's features as the player sees them: the game program runs a small test game
// (picture_game) on SDL's offscreen driver, one scene per run, and reads the window back through
// the renderer after the flush of frame 20; the picture must match its golden within a small
// tolerance per channel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/golden_picture.hpp"

namespace {

namespace fs = std::filesystem;
using anvil::test_support::golden_picture_mismatch;
using anvil::test_support::read_file;
using anvil::test_support::source_dir;

// llvmpipe rounds the same on every run; the tolerance absorbs a change of driver release.
constexpr int kTolerance = 2;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct GameRun {
    int status = -1;
    std::string output;
    fs::path picture;
};

// The test game copied into `scratch` with its font, a 160 × 120 window in its settings, and the
// program run on it until it has taken frame 20.
GameRun run_scene(const std::string& scene, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path game = scratch / "game";
    fs::copy(fs::path(source_dir()) / "velmora/tests/picture_game", game, fs::copy_options::recursive);
    fs::copy_file(kFont, game / "assets/fonts/fnt_sans.ttf");
    fs::create_directories(scratch / "data/Velmora");
    std::ofstream(scratch / "data/Velmora/settings.json")
        << R"({"settings": {"vsync": false, "open_fscreen": false, "window_x": 160, "window_y": 120}})";

    const fs::path output = scratch / "output.txt";
    const std::string command = "cd '" + game.string() +
                                "' && SDL_VIDEODRIVER=offscreen NO_COLOR=1 CI=1 XDG_DATA_HOME='" +
                                (scratch / "data").string() + "' VELMORA_CAPTURE_FRAMES=20 VELMORA_CAPTURE_DIR='" +
                                (scratch / "shots").string() + "' timeout 120 '" + VELMORA_PROGRAM + "' test " +
                                scene + " > '" + output.string() + "' 2>&1";
    GameRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = read_file(output.string());
    run.picture = scratch / "shots/frame-20.png";
    return run;
}

class Pictures : public ::testing::TestWithParam<const char*> {};

TEST_P(Pictures, TheWindowShowsTheScene) {
    const std::string scene = GetParam();
    const fs::path scratch = fs::temp_directory_path() / ("velmora-picture-" + scene + "-" + std::to_string(getpid()));
    const GameRun run = run_scene(scene, scratch);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("still being decoded"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Exited gracefully"), std::string::npos) << run.output;
    const auto picture = anvil::test_support::read_png_file(run.picture.string());
    ASSERT_TRUE(picture.has_value()) << run.output;
    const std::string mismatch = golden_picture_mismatch("tests/golden/" + scene + ".png", *picture, kTolerance);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Scenes, Pictures, ::testing::Values("sprites", "blend", "tiles_text", "surface_shader"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
