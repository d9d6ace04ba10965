// The Steam builtins without a session, over a fake Steam layer that answers as told and delivers
// the callbacks a test queues to the session's dispatch, and over a fake Steam API library.

#include "velmora/runner/api/steam.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "anvil/util/testing/fake_library_journal.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "velmora/steam/steam.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace vs = velmora::steam;

class FakeSteam final : public vs::SteamApi {
public:
    bool deck = false;
    bool big_picture = false;
    bool accept_textbox = true;
    struct Request {
        vs::FloatingGamepadTextInputMode mode;
        int32_t x, y, width, height;
        friend bool operator==(const Request&, const Request&) = default;
    };
    std::vector<Request> requests;
    std::deque<int> pending;  // callbacks delivered by the next dispatch

    std::optional<std::string> init_flat() override { return std::nullopt; }
    void manual_dispatch_init() override {}
    void run_frame() override {}
    std::optional<vs::SteamCallback> next_callback() override {
        if (pending.empty()) return std::nullopt;
        const int id = pending.front();
        pending.pop_front();
        return vs::SteamCallback{id};
    }
    void free_last_callback() override {}
    void hook_screenshots(bool) override {}
    void add_screenshot_to_library(std::string_view, std::uint32_t, std::uint32_t) override {}
    bool is_steam_running_on_steam_deck() override { return deck; }
    bool is_steam_in_big_picture_mode() override { return big_picture; }
    bool show_floating_gamepad_text_input(vs::FloatingGamepadTextInputMode mode, int32_t x, int32_t y, int32_t width,
                                          int32_t height) override {
        requests.push_back({mode, x, y, width, height});
        return accept_textbox;
    }
};

class NoPicture final : public vs::ScreenshotSource {
public:
    std::optional<vs::ScreenshotImage> read() override { return std::nullopt; }
};

class Steam : public ::testing::Test {
protected:
    Steam() {
        if (!w.host.add_builtins(steam::steam_builtins())) ADD_FAILURE() << "steam builtins";
    }
    FakeSteam& install() {
        auto fake = std::make_shared<FakeSteam>();
        w.world.run->steam = vs::init_steam(fake);
        if (!w.world.run->steam) ADD_FAILURE() << "no session";
        return *fake;
    }

    // The world frame's Steam step.
    void frame() {
        NoPicture none;
        vs::steam_screenshot(*w.world.run->steam, "rm_farm", none, "/nonexistent");
    }

    world::testing::WorldScripts w;
};

TEST_F(Steam, WithoutASessionEverythingIsFalse) {
    EXPECT_EQ(w.run("print(steam_on_deck(), steam_in_big_picture_mode(), steam_open_textbox(),"
                    " steam_textbox_is_open(1, 2));"),
              "false false false false\n");
    // Start-up's layer finds Steam not running and makes no session. It looks in the folder the
    // environment names: the fake library a test of this program loads stays in the process, where
    // a search by bare name (beside the program, then the loader's path) would find it.
    anvil::test_support::ScopedEnv no_steam(vs::kSteamFolderVariable, "/nonexistent");
    EXPECT_EQ(vs::init_steam(vs::platform_steam_api()), nullptr);
}

TEST_F(Steam, DeckAndBigPictureAreSteamsAnswers) {
    FakeSteam& fake = install();
    for (auto [deck, big] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        fake.deck = deck;
        fake.big_picture = big;
        EXPECT_EQ(w.run("print(steam_on_deck(), steam_in_big_picture_mode());"),
                  std::string(deck ? "true " : "false ") + (big ? "true\n" : "false\n"));
    }
}

TEST_F(Steam, AnOpenedTextboxStaysOpenUntilSteamReportsItDismissed) {
    FakeSteam& fake = install();
    EXPECT_EQ(w.run("print(steam_textbox_is_open(), steam_open_textbox(), steam_textbox_is_open());"),
              "false true true\n");
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0], (FakeSteam::Request{vs::FloatingGamepadTextInputMode::SingleLine, 100, 10, 100, 100}));

    // A second open while shown gives Steam's answer and leaves the flag set.
    fake.accept_textbox = false;
    EXPECT_EQ(w.run("print(steam_open_textbox(), steam_textbox_is_open());"), "false true\n");
    fake.accept_textbox = true;
    EXPECT_EQ(w.run("print(steam_open_textbox(), steam_textbox_is_open());"), "true true\n");

    // Only the frame whose dispatch delivers the dismissal clears it.
    frame();
    EXPECT_EQ(w.run("print(steam_textbox_is_open());"), "true\n");
    fake.pending = {vs::kScreenshotRequested, vs::kGamepadTextInputDismissed};
    frame();
    EXPECT_EQ(w.run("print(steam_textbox_is_open());"), "false\n");
}

// Over the Steam API library (a fake of our own), each builtin's answer is the library's.
TEST_F(Steam, TheBuiltinsAnswerFromTheSteamLibrary) {
    using anvil::test_support::ScopedEnv;
    const std::string library = std::string(FAKE_STEAM_DIR) + "/libsteam_api.so";
    anvil::test_support::FakeLibraryJournal journal(library, "fake_steam");
    w.world.run->steam = vs::init_steam(vs::platform_steam_api(anvil::util::LibraryPlaces{FAKE_STEAM_DIR, {}}));
    ASSERT_NE(w.world.run->steam, nullptr);
    journal.clear();
    for (const char* on : {"0", "1"}) {
        ScopedEnv deck("FAKE_STEAM_ON_DECK", on);
        ScopedEnv big_picture("FAKE_STEAM_BIG_PICTURE", on);
        ScopedEnv keyboard("FAKE_STEAM_KEYBOARD", on);
        w.world.run->steam->textbox_open = false;
        const std::string answer = *on == '1' ? "true" : "false";
        EXPECT_EQ(w.run("print(steam_on_deck(), steam_in_big_picture_mode(), steam_open_textbox(),"
                        " steam_textbox_is_open());"),
                  answer + " " + answer + " " + answer + " " + answer + "\n");
    }
    const std::vector<std::string> calls = journal.take();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 6, calls.end()),
              (std::vector<std::string>{
                  "SteamAPI_SteamUtils_v010",
                  "SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck utils",
                  "SteamAPI_SteamUtils_v010",
                  "SteamAPI_ISteamUtils_IsSteamInBigPictureMode utils",
                  "SteamAPI_SteamUtils_v010",
                  "SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput utils 0 100 10 100 100",
              }));
}

TEST_F(Steam, ARefusedOpenLeavesTheFlag) {
    FakeSteam& fake = install();
    fake.accept_textbox = false;
    EXPECT_EQ(w.run("print(steam_open_textbox(), steam_textbox_is_open());"), "false false\n");
}

}  // namespace
}  // namespace velmora::runner::api
