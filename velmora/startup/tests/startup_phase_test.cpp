// The start-up phase over fake jobs: every job has ended when the phase returns, on success and
// on each error path, and the joins hand back what each job made.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>

#include "kiln/kla/headless_loader.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "velmora/startup/startup_phase.hpp"

namespace velmora::startup {
namespace {

namespace kla = kiln::kla;
namespace kle = kiln::kle;

// Jobs that hold until the window has been tried, so that a phase that did not wait for them
// would return while they still run.
struct Recorder {
    std::latch window_tried{1};
    std::atomic<int> finished{0};
    std::atomic<bool> assets_done{false}, audio_done{false}, steam_done{false}, hash_done{false};
    std::atomic<bool> hash_saw_reader{false};
    kle::testing::CallTrace trace;

    StartupJobs jobs(bool window_fails, bool assets_fail, bool audio_fails, bool hash_fails = false) {
        StartupJobs j;
        j.assets = [this, assets_fail]() -> kla::KlaResult<kla::AssetDatabase> {
            window_tried.wait();
            assets_done = true;
            if (assets_fail) return anvil::unexpected(anvil::util::ErrorReport("assets broke"));
            kla::AssetDatabase db("", 0);
            db.set_loader(std::make_unique<kla::HeadlessLoader>());
            return db;
        };
        j.audio = [this, audio_fails]() -> kle::BackendResult<std::unique_ptr<kle::AudioEngine>> {
            window_tried.wait();
            audio_done = true;
            if (audio_fails) return anvil::unexpected(anvil::util::ErrorReport("audio broke"));
            return std::unique_ptr<kle::AudioEngine>(std::make_unique<kle::testing::FakeAudio>(&trace));
        };
        j.steam = [this]() -> std::shared_ptr<steam::SteamSession> {
            window_tried.wait();
            steam_done = true;
            return nullptr;
        };
        j.window = [this, window_fails]() -> kle::BackendResult<std::unique_ptr<kle::Platform>> {
            window_tried.count_down();
            if (window_fails) return anvil::unexpected(anvil::util::ErrorReport("no window"));
            return std::unique_ptr<kle::Platform>(std::make_unique<kle::testing::FakePlatform>(&trace));
        };
        j.hash = [this, hash_fails](std::unique_ptr<kla::BinaryReader> reader) -> kla::KlaResult<std::uint64_t> {
            hash_saw_reader = reader != nullptr;
            hash_done = true;
            if (hash_fails) return anvil::unexpected(anvil::util::ErrorReport("archive cut"));
            return 0x5eed;
        };
        return j;
    }
};

TEST(StartupPhase, SuccessHandsBackEveryJobsResult) {
    Recorder r;
    auto out = run_startup_jobs(r.jobs(false, false, false));
    ASSERT_TRUE(out.has_value()) << out.error().render();
    EXPECT_NE(out->platform, nullptr);
    EXPECT_NE(out->audio, nullptr);
    EXPECT_EQ(out->steam, nullptr);  // without Steam the game goes on
    EXPECT_EQ(out->digest, 0x5eedu);
    EXPECT_TRUE(r.hash_saw_reader);
}

TEST(StartupPhase, EveryErrorIsReturnedOnlyAfterEveryJobHasEnded) {
    struct Case {
        bool window_fails, assets_fail, audio_fails, hash_fails;
        const char* message;
        bool hash_runs;
    };
    const Case cases[] = {
        {true, false, false, false, "no window", false},
        {true, true, true, false, "no window", false},  // the window error wins
        {false, true, false, false, "assets broke", false},
        {false, false, true, false, "audio broke", true},
        {false, false, true, true, "audio broke", true},  // the audio is joined first
        {false, false, false, true, "archive cut", true},
    };
    for (const Case& c : cases) {
        Recorder r;
        auto out = run_startup_jobs(r.jobs(c.window_fails, c.assets_fail, c.audio_fails, c.hash_fails));
        ASSERT_FALSE(out.has_value()) << c.message;
        EXPECT_EQ(out.error().message(), c.message);
        EXPECT_TRUE(r.assets_done) << c.message;
        EXPECT_TRUE(r.audio_done) << c.message;
        EXPECT_TRUE(r.steam_done) << c.message;
        // The hash job starts only once the assets are in; an audio error waits for it too.
        EXPECT_EQ(r.hash_done.load(), c.hash_runs) << c.message;
    }
}

}  // namespace
}  // namespace velmora::startup
