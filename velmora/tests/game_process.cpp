/*
 * Runs the game program as a child process inside a throwaway copy of a test game and follows it
 * through its stops to its exit. GameFolder::copy_of builds root/game from a folder of the source
 * tree and root/data, with optional settings, and the destructor removes root again.
 * GameProcess::start forks and executes VELMORA_PROGRAM in the game folder, with stdout and stderr
 * going to root/output.txt. A test then alternates wait_for_hold, which returns true while the
 * child has stopped itself, with resume, which sends SIGCONT, until wait_for_hold reports the end
 * and exit_code becomes valid.
 */
#include "velmora/tests/game_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "anvil/util/testing/golden.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

std::string windowed(int width, int height) {
    std::ostringstream text;
    // The width and height go into window_x and window_y: windowed(160, 120) ends with "window_x":
    // 160, "window_y": 120}}.
    text << R"({"settings": {"vsync": false, "open_fscreen": false, "window_x": )" << width
         << R"(, "window_y": )" << height << "}}";
    return text.str();
}

GameFolder GameFolder::copy_of(const std::string& source, const std::string& name,
                               const std::optional<std::string>& settings) {
    GameFolder folder;
    // The process id in the name keeps concurrent test processes apart; remove_all clears whatever
    // an earlier run with the same name and id left behind.
    folder.root = fs::temp_directory_path() / ("velmora-" + name + "-" + std::to_string(getpid()));
    folder.game = folder.root / "game";
    folder.data = folder.root / "data";
    fs::remove_all(folder.root);
    fs::create_directories(folder.data / "Velmora");
    fs::copy(fs::path(anvil::test_support::source_dir()) / source, folder.game, fs::copy_options::recursive);
    // Without settings, no settings.json is written.
    if (settings) std::ofstream(folder.data / "Velmora/settings.json") << *settings;
    return folder;
}

GameFolder GameFolder::picture_game(const std::string& name, std::optional<std::string> settings) {
    GameFolder folder = copy_of("velmora/tests/picture_game", name, settings);
    fs::copy_file(kFont, folder.game / "assets/fonts/fnt_sans.ttf");
    return folder;
}

GameFolder GameFolder::example(const std::string& name, std::optional<std::string> settings) {
    return copy_of("examples/meadow", name, settings);
}

GameFolder::~GameFolder() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!root.empty()) fs::remove_all(root, ec);
}

GameProcess GameProcess::start(const GameFolder& folder, const std::vector<std::string>& environment,
                               const std::vector<std::string>& arguments) {
    const fs::path output = folder.root / "output.txt";
    std::vector<std::string> env = {"NO_COLOR=1", "CI=1", "XDG_DATA_HOME=" + folder.data.string()};
    // Caller entries come after the defaults, so putenv applies them later and a repeated name
    // takes the caller's value.
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<std::string> argv = {VELMORA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe steps until exec, apart from putenv on the child's own copy.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed open, chdir or exec ends the child with 127, which wait_for_hold reports as
        // exit_code() 127.
        if (out < 0 || chdir(folder.game.c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        for (std::string& e : env) putenv(e.data());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // execv searches no PATH and runs after chdir, so VELMORA_PROGRAM is taken as it stands
        // from inside the game folder.
        execv(args[0], args.data());
        _exit(127);
    }
    // A failed fork gives pid -1, which the methods treat as no process: wait_for_hold returns
    // false, resume and the destructor do nothing.
    return GameProcess(pid, output);
}

GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid_(other.pid_), output_(std::move(other.output_)), exit_code_(other.exit_code_), ended_(other.ended_) {
    // The moved-from object must not kill or reap the child that this object now owns.
    other.pid_ = -1;
}

GameProcess::~GameProcess() {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

bool GameProcess::wait_for_hold() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    // WUNTRACED also returns when the child stops itself; a signal interrupting the wait retries
    // it, and any other error counts as ended.
    while (waitpid(pid_, &status, WUNTRACED) < 0) {
        if (errno != EINTR) {
            ended_ = true;
            return false;
        }
    }
    if (WIFSTOPPED(status)) return true;
    ended_ = true;
    // Only a normal exit keeps its code; a child killed by a signal leaves -1.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

void GameProcess::resume() {
    if (pid_ > 0 && !ended_) kill(pid_, SIGCONT);
}

std::string GameProcess::output() const { return anvil::test_support::read_file(output_.string()); }

std::string GameProcess::last_line() const {
    std::string text = output();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

std::string not_the_game(const kiln::kla::testing::Picture& picture, const kiln::kla::testing::Picture& splash) {
    if (picture.rgba.size() < 4) return "the picture is empty";
    bool one_colour = true;
    // Compares every 4-byte pixel with the first, stopping at the first that differs; a trailing
    // partial pixel is not compared.
    for (std::size_t i = 4; i + 4 <= picture.rgba.size() && one_colour; i += 4)
        one_colour = std::memcmp(&picture.rgba[i], picture.rgba.data(), 4) == 0;
    if (one_colour) return "the window shows one colour only";
    if (picture == splash) return "the window still shows the splash";
    return "";
}

}  // namespace velmora::testing
