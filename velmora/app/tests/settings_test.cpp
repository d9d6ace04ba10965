/*
 * Tests the reading of start-up settings and the finding of the local data folder in two ways.
 * Pure functions are fed literal JSON text or an explicit environment, and tables pin down every
 * reading and fallback. Entries declared with VELMORA_APP_CHILD run inside child processes that
 * the tests start with chosen environment variables. Each child prints what it computed on its
 * output, so the parent compares output, error stream, exit code or signal. Every child test
 * builds its own TempDir, so the runs share no files.
 */
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "anvil/util/testing/fifo.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/settings.hpp"
#include "velmora/app/testing/app_testing.hpp"

namespace velmora::app {
namespace {

using kiln::kle::PhysicalSize;
using kiln::kle::WindowMode;
// The placement that every fallback expects; `pixels` builds the windowed placement of a given
// size for the table rows.
const WindowMode kFull = WindowMode::fullscreen();
WindowMode pixels(uint32_t w, uint32_t h) { return WindowMode::window(PhysicalSize{w, h}); }

TEST(Settings, FileContentsAndFallbacks) {
    // Fields are vsync, snap_frame_rate, placement; a row that falls back must match these three
    // exactly, not just the keys it lacks.
    const StartupSettings defaults{true, true, kFull};
    struct Case {
        const char* text;
        StartupSettings expected;
    };
    // The rows require both "vsync" and "open_fscreen" under an object "settings", or the whole
    // result is the defaults. A window needs both window_x and window_y, and sizes are clamped and
    // truncated (-5 → 0, 1e12 → 4294967295, 800.9 → 800). When fullscreen is chosen, window sizes
    // are ignored even if they are not numbers.
    const Case cases[] = {
        {R"({"settings": {"vsync": false, "open_fscreen": true}})", {false, true, kFull}},
        {R"({"settings": {"vsync": 0, "open_fscreen": 0, "window_x": 1920, "window_y": 1080}})",
         {false, true, pixels(1920, 1080)}},
        {R"({"settings": {"vsync": true, "open_fscreen": false, "window_x": 1280}})", defaults},
        {R"({"settings": {"vsync": "yes", "open_fscreen": false, "window_x": -5, "window_y": 1e12}})",
         {false, true, pixels(0, 4294967295u)}},
        {R"({"settings": {"vsync": true, "open_fscreen": false, "snap_frame_rate": false, "window_x": 800.9,
             "window_y": 600}})",
         {true, false, pixels(800, 600)}},
        {"", defaults},
        {"[1, 2]", defaults},
        {R"({"other": {"vsync": false, "open_fscreen": true}})", defaults},
        // Beyond the list: the other fallbacks and readings.
        {"{not json", defaults},
        {R"({"settings": [1]})", defaults},
        {R"({"settings": {"open_fscreen": true}})", defaults},
        {R"({"settings": {"vsync": false}})", defaults},
        {R"({"settings": {"vsync": 2.5, "open_fscreen": null, "window_x": 10, "window_y": "20"}})", defaults},
        {R"({"settings": {"vsync": -0.0, "open_fscreen": [], "snap_frame_rate": 3, "window_x": 4294967295.7,
             "window_y": 18446744073709551615}, "extra": 1})",
         {false, true, pixels(4294967295u, 4294967295u)}},
        {R"({"settings": {"vsync": 1, "open_fscreen": 1, "window_x": "ignored"}})", {true, true, kFull}},
    };
    for (const Case& c : cases) {
        // Names the input text in any failure, since the rows share one loop.
        SCOPED_TRACE(c.text);
        // Only the three fields below are compared, so any other members of StartupSettings are
        // not pinned here.
        StartupSettings s = parse_startup_settings(c.text);
        EXPECT_EQ(s.vsync, c.expected.vsync);
        EXPECT_EQ(s.snap_frame_rate, c.expected.snap_frame_rate);
        EXPECT_EQ(s.placement, c.expected.placement);
    }
}

TEST(LocalDir, ComputedFromTheEnvironment) {
    struct Case {
        LocalDirEnvironment env;
        // Read as the error case when empty; `error` then says which one, with NoHome unless
        // given.
        std::string expected;  // empty: the error below
        LocalDirError error = LocalDirError::NoHome;
    };
    // The first entry acts as XDG_DATA_HOME and the second as HOME, as the child tests below show.
    // The third is the password-database home. An empty or relative data home falls through to
    // HOME, an empty HOME to the password home, and all absent gives NoHome.
    const Case cases[] = {
        {{"/data", "/home/ann", "/home/pw"}, "/data/Velmora"},
        {{"/data/", "/home/ann", std::nullopt}, "/data/Velmora"},
        {{std::nullopt, "/home/ann", "/home/pw"}, "/home/ann/.local/share/Velmora"},
        {{"", "/home/ann", std::nullopt}, "/home/ann/.local/share/Velmora"},
        {{"relative/data", "/home/ann", std::nullopt}, "/home/ann/.local/share/Velmora"},
        {{std::nullopt, std::nullopt, "/home/pw"}, "/home/pw/.local/share/Velmora"},
        {{std::nullopt, "", "/home/pw"}, "/home/pw/.local/share/Velmora"},
        {{std::nullopt, std::nullopt, std::nullopt}, "", LocalDirError::NoHome},
        {{"/data/\xff\xfe", std::nullopt, std::nullopt}, "", LocalDirError::NotUtf8},
    };
    for (const Case& c : cases) {
        auto r = compute_local_dir(c.env);
        if (c.expected.empty()) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << c.expected;
            EXPECT_EQ(*r, c.expected);
        }
    }
    // These texts are matched exactly; the child test below also searches the error stream for the
    // second one.
    EXPECT_EQ(local_dir_error_text(LocalDirError::NoHome), "no config/home dir found");
    EXPECT_EQ(local_dir_error_text(LocalDirError::NotUtf8), "non-utf8 local dir");
}

// The test program runs with an XDG_DATA_HOME of its own.
TEST(LocalDir, ThisProcessUsesItsDataHome) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(local_dir(), std::string(xdg) + "/Velmora");
    // Same address on each call: local_dir() hands out one kept value rather than recomputing it.
    EXPECT_EQ(&local_dir(), &local_dir());
}

VELMORA_APP_CHILD(local_dir) {
    // Creates the folder first; exit code 3 tells the parent the folder was still not there.
    local_dir_ensure();
    std::printf("%s\n", local_dir().c_str());
    return std::filesystem::is_directory(local_dir()) ? 0 : 3;
}

VELMORA_APP_CHILD(settings) {
    // Warnings on the error stream, the settings alone on the output.
    LoggingOptions options;
    // Warnings go to the error stream without colour or breadcrumbs, so the output carries only
    // the settings line and the parent can search the warning text literally.
    options.console_stream = stderr;
    options.colour = false;
    options.breadcrumbs = false;
    init_logging(options);
    StartupSettings s = read_startup_settings();
    // The parent expects "full 0 0" for fullscreen, so a fullscreen placement carries a zero
    // PhysicalSize here and std::get holds for both kinds.
    auto size = std::get<kiln::kle::PhysicalSize>(s.placement.size);
    // One line: vsync and snap_frame_rate as 0/1, the kind as "full" or "window", then width and
    // height.
    std::printf("%d %d %s %u %u\n", s.vsync, s.snap_frame_rate,
                s.placement.kind == kiln::kle::WindowMode::Kind::Fullscreen ? "full" : "window", size.x, size.y);
    return 0;
}

TEST(LocalDir, InChildProcesses) {
    testing::TempDir tmp;
    // The "/xdg" folder does not exist yet, so exit code 0 also shows that local_dir_ensure
    // creates missing parents.
    auto set = testing::run_child("local_dir", {}, {{"XDG_DATA_HOME", tmp.path() + "/xdg"}});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.out, tmp.path() + "/xdg/Velmora\n");

    // std::nullopt removes the variable from the child's environment rather than setting it empty.
    auto unset = testing::run_child("local_dir", {}, {{"XDG_DATA_HOME", std::nullopt}, {"HOME", tmp.path() + "/home"}});
    EXPECT_EQ(unset.exit_code, 0) << unset.err;
    EXPECT_EQ(unset.out, tmp.path() + "/home/.local/share/Velmora\n");

    // Without HOME the user's entry in the password database gives the home folder.
    auto no_home = testing::run_child("local_dir", {}, {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    // The child's result is checked only when this machine's password entry has a home, because
    // otherwise there is nothing to fall back to.
    if (auto pw = process_local_dir_environment().passwd_home; pw && !pw->empty()) {
        EXPECT_EQ(no_home.exit_code, 0) << no_home.err;
        EXPECT_TRUE(no_home.out.ends_with("/.local/share/Velmora\n")) << no_home.out;
    }

    auto bad = testing::run_child("local_dir", {}, {{"XDG_DATA_HOME", "/tmp/\xff"}});
    // A non-UTF-8 data home aborts the child rather than returning, with the NotUtf8 text on its
    // error stream.
    EXPECT_EQ(bad.signal, SIGABRT);
    EXPECT_NE(bad.err.find("non-utf8 local dir"), std::string::npos) << bad.err;
}

TEST(Settings, ReadFromTheLocalDataFolder) {
    testing::TempDir tmp;
    const testing::EnvChanges env{{"XDG_DATA_HOME", tmp.path()}};
    auto missing = testing::run_child("settings", {}, env);
    // With no settings file, the defaults are printed.
    EXPECT_EQ(missing.out, "1 1 full 0 0\n");
    // Writing needs tmp/Velmora to exist; nothing in this test makes it except the first child's
    // run.
    std::ofstream(tmp.path() + "/Velmora/settings.json")
        << R"({"settings": {"vsync": false, "open_fscreen": false, "window_x": 640, "window_y": 480}})";
    auto written = testing::run_child("settings", {}, env);
    EXPECT_EQ(written.out, "0 1 window 640 480\n");
    // Bytes that are not UTF-8 ahead of "{}" make the file unreadable as settings; the line below
    // expects no warning for it.
    std::ofstream(tmp.path() + "/Velmora/settings.json") << "\xff\xfe{}";
    auto latin1 = testing::run_child("settings", {}, env);
    EXPECT_EQ(latin1.out, "1 1 full 0 0\n");
    EXPECT_EQ(missing.err + written.err + latin1.err, "");  // these fall back silently
}

// A settings.json that is there but cannot be read gives the defaults at once, with a warning
// naming the file and the cause; the child would wait on a FIFO for ever (until the harness's
// limit) if it were opened blocking.
TEST(Settings, AnUnreadableFileGivesTheDefaultsWithAWarning) {
    struct Case {
        const char* what;
        // Creates, at the given path, something that is not a regular file; `cause` is the text
        // expected after the quoted path.
        void (*make)(const std::string& path);
        const char* cause;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "Is a directory (os error 21)"},
        {"a FIFO", [](const std::string& p) { anvil::test_support::make_fifo(p); }, "it is a FIFO, not a regular file"},
        {"a link to a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "it is a character device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        const std::string file = tmp.path() + "/Velmora/settings.json";
        // The parent folder is made first, because each `make` creates only the last path
        // component.
        std::filesystem::create_directories(tmp.path() + "/Velmora");
        c.make(file);
        auto child = testing::run_child("settings", {}, {{"XDG_DATA_HOME", tmp.path()}});
        EXPECT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, "1 1 full 0 0\n");
        // The warning form is "using the default settings: `<path>`: <cause>", searched for rather
        // than compared, since other log lines may surround it.
        EXPECT_NE(child.err.find("using the default settings: `" + file + "`: " + c.cause), std::string::npos)
            << child.err;
    }
}

}  // namespace
}  // namespace velmora::app
