#pragma once
// The game program run by a test as a player runs it, in a folder of its own: a copy of a test
// game, its settings and an empty data folder. With FrameCapture's hold the program stops itself
// while the window shows the splash and each listed frame, so that the test reads the window
// back at a fixed frame, without waiting on a clock.
//
//   GameFolder folder = GameFolder::picture_game("sprites", windowed(160, 120));
//   GameProcess game = GameProcess::start(folder, {"VELMORA_CAPTURE_FRAMES=20", "VELMORA_CAPTURE_HOLD=1"}, {"test", "sprites"});
//   ASSERT_TRUE(game.wait_for_hold());  // the splash
//   game.resume();
//   ASSERT_TRUE(game.wait_for_hold());  // frame 20 on screen
//   ...
//   game.resume();
//   EXPECT_FALSE(game.wait_for_hold());
//   EXPECT_EQ(game.exit_code(), 0);

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiln/kla/testing/golden_picture.hpp"

namespace velmora::testing {

// A settings.json text for a window of `width` × `height` pixels, without vsync.
std::string windowed(int width, int height);

struct GameFolder {
    std::filesystem::path root;  // removed with the folder
    std::filesystem::path game;  // the working folder of the run
    std::filesystem::path data;  // XDG_DATA_HOME

    // velmora/tests/picture_game with its font, in a fresh folder named after `name`; `settings`
    // becomes the saved settings (none: the defaults, a full-screen window).
    static GameFolder picture_game(const std::string& name, std::optional<std::string> settings);
    // The example game (examples/meadow), likewise.
    static GameFolder example(const std::string& name, std::optional<std::string> settings);
    GameFolder(GameFolder&&) = default;
    GameFolder& operator=(GameFolder&&) = default;
    GameFolder() = default;
    ~GameFolder();

private:
    // The game at `source` (below the source tree) in a fresh folder named after `name`.
    static GameFolder copy_of(const std::string& source, const std::string& name,
                              const std::optional<std::string>& settings);
};

class GameProcess {
public:
    // The program run in `folder.game` with `environment` (NAME=value) added to the test's own,
    // its output to a file.
    static GameProcess start(const GameFolder& folder, const std::vector<std::string>& environment,
                             const std::vector<std::string>& arguments);
    GameProcess(GameProcess&& other) noexcept;
    GameProcess& operator=(GameProcess&&) = delete;
    ~GameProcess();  // kills a program still running

    pid_t pid() const { return pid_; }
    // Waits until the program holds for a picture (true) or ends (false).
    bool wait_for_hold();
    void resume();
    // The exit code once ended; -1 for a program ended by a signal.
    int exit_code() const { return exit_code_; }
    std::string output() const;
    // The output's last line without its line end.
    std::string last_line() const;

private:
    GameProcess(pid_t pid, std::filesystem::path output) : pid_(pid), output_(std::move(output)) {}
    pid_t pid_ = -1;
    std::filesystem::path output_;
    int exit_code_ = -1;
    bool ended_ = false;
};

// Why `picture` cannot be the game once start-up is over: one colour only, or the splash's
// picture; empty when it can.
std::string not_the_game(const kiln::kla::testing::Picture& picture, const kiln::kla::testing::Picture& splash);

}  // namespace velmora::testing
