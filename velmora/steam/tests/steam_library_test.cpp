// Steam over the Steam API library opened at run time, from fake libraries of our own
// (tests/fakes): the session's calls reach the library, a refused initialisation and a library
// that is missing or incomplete leave the game without Steam, with the lines that say why.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anvil/util/testing/fake_library_journal.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/testing/app_testing.hpp"
#include "velmora/steam/steam.hpp"

namespace velmora::steam {
namespace {

namespace fs = std::filesystem;
using anvil::test_support::ScopedEnv;
using anvil::util::LibraryPlaces;

// Both folders come from build definitions: kWhole holds the full fake library, and kIncomplete
// holds the build without the Big Picture entry point.
const fs::path kWhole = FAKE_STEAM_DIR;
const fs::path kIncomplete = FAKE_STEAM_INCOMPLETE_DIR;

// Searches just this one folder, leaving the second member of LibraryPlaces empty.
LibraryPlaces only(const fs::path& folder) { return LibraryPlaces{folder, {}}; }

class SmallPicture final : public ScreenshotSource {
public:
    // 3 × 2 pixels at 4 bytes each gives 24 bytes, all 0x40; the journal later shows this size as
    // "3 2".
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(3 * 2 * 4, 0x40);
    std::optional<ScreenshotImage> read() override { return ScreenshotImage{3, 2, rgba}; }
};

class SteamLibrary : public ::testing::Test {
protected:
    anvil::test_support::LogCapture capture_{app::log_target("velmora::steam")};
    // Reads the journal of the library at kWhole/libsteam_api.so and finds that library's test
    // controls by name.
    anvil::test_support::FakeLibraryJournal journal_{(kWhole / "libsteam_api.so").string(), "fake_steam"};
};

TEST_F(SteamLibrary, TheSessionRunsOnTheLibrary) {
    std::shared_ptr<SteamSession> session = init_steam(platform_steam_api(only(kWhole)));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(capture_.lines(),
              std::vector<std::string>{"info Steam API library loaded from " + (kWhole / "libsteam_api.so").string()});
    // init_steam's calls in order, with the pipe fetched once before any dispatch.
    EXPECT_EQ(journal_.take(), (std::vector<std::string>{
                                   "SteamAPI_InitFlat",
                                   "SteamAPI_ManualDispatch_Init",
                                   "SteamAPI_GetHSteamPipe",
                                   "SteamAPI_SteamScreenshots_v003",
                                   "SteamAPI_ISteamScreenshots_HookScreenshots screenshots 1",
                               }));

    // A dismissed keyboard and a screenshot request, delivered by one dispatch on the pipe.
    auto queue = reinterpret_cast<void (*)(std::int32_t)>(journal_.symbol("fake_steam_queue_callback"));
    ASSERT_NE(queue, nullptr);
    // Queued in this order, so the journal shows the first id fetched before the second;
    // FAKE_STEAM_CALLBACKS is unset, so the first frame adds none of its own.
    queue(kGamepadTextInputDismissed);
    queue(kScreenshotRequested);
    session->textbox_open = true;
    app::testing::TempDir dir;
    SmallPicture picture;
    steam_screenshot(*session, "rm_farm", picture, dir.path());
    EXPECT_FALSE(session->textbox_open);
    const std::vector<std::string> calls = journal_.take();
    // Six dispatch lines, the screenshots interface fetched again, and the library call: 6 + 1 + 1
    // = 8.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
              (std::vector<std::string>{
                  "SteamAPI_ManualDispatch_RunFrame 7",
                  "SteamAPI_ManualDispatch_GetNextCallback 7 738",
                  "SteamAPI_ManualDispatch_FreeLastCallback 7",
                  "SteamAPI_ManualDispatch_GetNextCallback 7 2302",
                  "SteamAPI_ManualDispatch_FreeLastCallback 7",
                  "SteamAPI_ManualDispatch_GetNextCallback 7 none",
              }));
    EXPECT_EQ(calls[6], "SteamAPI_SteamScreenshots_v003");
    // The file written, with no thumbnail and the picture's size.
    const std::string prefix = "SteamAPI_ISteamScreenshots_AddScreenshotToLibrary screenshots ";
    const std::string suffix = " null 3 2";
    ASSERT_TRUE(calls[7].starts_with(prefix) && calls[7].ends_with(suffix)) << calls[7];
    // Cuts the file path out from between the fixed prefix and the " null 3 2" suffix.
    const fs::path file = calls[7].substr(prefix.size(), calls[7].size() - prefix.size() - suffix.size());
    // Screenshots land in a screenshots folder under the folder passed to steam_screenshot.
    EXPECT_EQ(file.parent_path(), fs::path(dir.path()) / "screenshots");
    EXPECT_TRUE(file.filename().string().starts_with("Velmora_farm-")) << file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

TEST_F(SteamLibrary, ARefusedInitialisationLeavesTheGameWithoutSteam) {
    ScopedEnv refuse("FAKE_STEAM_INIT_ERROR", "No Steam client is running");
    // A refused InitFlat gives no session, and the journal holds nothing but that one call.
    EXPECT_EQ(init_steam(platform_steam_api(only(kWhole))), nullptr);
    EXPECT_EQ(capture_.lines(),
              (std::vector<std::string>{"info Steam API library loaded from " + (kWhole / "libsteam_api.so").string(),
                                        "error Failed to initialize Steam: No Steam client is running"}));
    EXPECT_EQ(journal_.take(), std::vector<std::string>{"SteamAPI_InitFlat"});
}

TEST_F(SteamLibrary, AMissingOrIncompleteLibraryMeansSteamIsNotRunning) {
    // A fresh, empty folder under the gtest temporary directory, where no library can be found.
    const fs::path empty = fs::path(::testing::TempDir()) / "steam_library_none";
    fs::create_directories(empty);
    const struct {
        fs::path folder;
        std::string why;
    } cases[] = {
        {empty, "looked for libsteam_api.so in " + empty.string()},
        {kIncomplete, (kIncomplete / "libsteam_api.so").string() + " lacks SteamAPI_ISteamUtils_IsSteamInBigPictureMode"},
    };
    for (const auto& c : cases) {
        capture_.clear();
        std::shared_ptr<SteamApi> api = platform_steam_api(only(c.folder));
        // The API reports no Big Picture even without a library, and each case logs the same two
        // lines, differing only in the reason in brackets.
        EXPECT_FALSE(api->is_steam_in_big_picture_mode());
        EXPECT_EQ(init_steam(api), nullptr);
        EXPECT_EQ(capture_.lines(),
                  (std::vector<std::string>{"info Steam API library not loaded (" + c.why + "): Steam is not running",
                                            "error Failed to initialize Steam: Steam is not running"}));
    }
    // Neither case opens the library at kWhole that journal_ reads, so nothing has been recorded.
    EXPECT_TRUE(journal_.take().empty());
}

}  // namespace
}  // namespace velmora::steam
