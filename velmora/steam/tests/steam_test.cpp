// Steam over a fake API: initialisation, the callback dispatch, the keyboard flag and screenshots
// written under a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "velmora/app/testing/app_testing.hpp"
#include "velmora/steam/steam.hpp"

namespace velmora::steam {
namespace {

class FakeSteam final : public SteamApi {
public:
    std::optional<std::string> refusal;
    std::deque<int> pending;  // callbacks delivered by the next run_frame
    int frames = 0, freed = 0;
    bool manual = false, hooked = false;
    struct Added {
        std::string path;
        std::uint32_t w, h;
    };
    std::vector<Added> added;

    // nullopt lets initialisation succeed; a text makes it fail with that text as the reason.
    std::optional<std::string> init_flat() override { return refusal; }
    void manual_dispatch_init() override { manual = true; }
    void run_frame() override { ++frames; }
    // Hands out pending ids from the front, so they arrive in the order set, then nullopt once the
    // queue is empty.
    std::optional<SteamCallback> next_callback() override {
        if (pending.empty()) return std::nullopt;
        const int id = pending.front();
        pending.pop_front();
        return SteamCallback{id};
    }
    // Counts every free, for known and unknown callbacks alike, for the check after a dispatch.
    void free_last_callback() override { ++freed; }
    void hook_screenshots(bool hook) override { hooked = hook; }
    void add_screenshot_to_library(std::string_view path, std::uint32_t w, std::uint32_t h) override {
        added.push_back({std::string(path), w, h});
    }
    bool is_steam_running_on_steam_deck() override { return false; }
    bool is_steam_in_big_picture_mode() override { return false; }
    bool show_floating_gamepad_text_input(FloatingGamepadTextInputMode, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t) override {
        return false;
    }
};

class FixedPicture final : public ScreenshotSource {
public:
    bool readable = true;
    // 2 × 2 pixels at 4 bytes each gives 16 bytes of 0x80; the library receives the size 2 × 2.
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(2 * 2 * 4, 0x80);
    std::optional<ScreenshotImage> read() override {
        // When readable is false, read returns nullopt, which is the case the last step of the
        // session test covers.
        if (!readable) return std::nullopt;
        return ScreenshotImage{2, 2, rgba};
    }
};

TEST(SteamScreenshots, FileNamesDropALeadingRmPrefix) {
    const auto now = std::chrono::system_clock::now();
    const std::regex time(R"(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.png)");
    struct Case {
        const char* room;
        const char* prefix;
    };
    // The "rm_" prefix is dropped only when complete: "rm_farm" gives "farm", "rm" stays "rm", and
    // "rm_" and "" both give an empty room part.
    for (const Case& c : {Case{"rm_farm", "Velmora_farm-"}, Case{"farm", "Velmora_farm-"}, Case{"rm", "Velmora_rm-"},
                          Case{"rm_", "Velmora_-"}, Case{"", "Velmora_-"}}) {
        const std::string name = screenshot_file_name(c.room, now);
        ASSERT_TRUE(name.starts_with(c.prefix)) << name;
        // What follows the prefix must be the time stamp alone, with dashes in place of colons and
        // with milliseconds, ending in .png.
        EXPECT_TRUE(std::regex_match(name.substr(std::string_view(c.prefix).size()), time)) << name;
    }
}

TEST(SteamSession, WithoutSteamTheGameRunsWithoutAClient) {
    auto fake = std::make_shared<FakeSteam>();
    fake->refusal = "Steam is not running";
    // A refused init gives no session and stops before manual dispatch is set up.
    EXPECT_EQ(init_steam(fake), nullptr);
    EXPECT_FALSE(fake->manual);
    EXPECT_EQ(init_steam(), nullptr);  // this build's layer

    set_steam_app_environment();
    // Both variables must hold steam_app_id() as decimal text.
    const std::string id = std::to_string(steam_app_id());
    EXPECT_EQ(std::getenv("SteamAppId"), id);
    EXPECT_EQ(std::getenv("SteamGameId"), id);
}

TEST(SteamSession, CallbacksClearTheKeyboardFlagAndSaveScreenshots) {
    app::testing::TempDir dir;
    auto fake = std::make_shared<FakeSteam>();
    std::shared_ptr<SteamSession> client = init_steam(fake);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(fake->manual);
    EXPECT_TRUE(fake->hooked);
    EXPECT_FALSE(client->textbox_open);

    // A dismissed keyboard and an unknown callback: the flag clears, every callback is freed.
    client->textbox_open = true;
    // The second id is one the session has no case for; one steam_screenshot call runs one frame
    // and frees both callbacks.
    fake->pending = {kGamepadTextInputDismissed, 1234};
    FixedPicture picture;
    steam_screenshot(*client, "rm_farm", picture, dir.path());
    EXPECT_FALSE(client->textbox_open);
    EXPECT_EQ(fake->frames, 1);
    EXPECT_EQ(fake->freed, 2);
    // No screenshot request was queued, so nothing reaches the library.
    EXPECT_TRUE(fake->added.empty());

    // A screenshot request: a PNG under screenshots/, added to the library with its size.
    fake->pending = {kScreenshotRequested};
    steam_screenshot(*client, "rm_farm", picture, dir.path());
    ASSERT_EQ(fake->added.size(), 1u);
    const std::filesystem::path saved = fake->added[0].path;
    const std::filesystem::path root = dir.path();
    EXPECT_EQ(saved.parent_path(), root / "screenshots");
    EXPECT_TRUE(saved.filename().string().starts_with("Velmora_farm-"));
    EXPECT_EQ(fake->added[0].w, 2u);
    EXPECT_EQ(fake->added[0].h, 2u);
    ASSERT_TRUE(std::filesystem::is_regular_file(saved));
    // A PNG signature alone is 8 bytes, so a larger file holds at least some image data.
    EXPECT_GT(std::filesystem::file_size(saved), 8u);

    // An unreadable picture drops that screenshot silently.
    picture.readable = false;
    fake->pending = {kScreenshotRequested};
    steam_screenshot(*client, "rm_farm", picture, dir.path());
    // The count stays at the one earlier screenshot.
    EXPECT_EQ(fake->added.size(), 1u);
}

}  // namespace
}  // namespace velmora::steam
