// What the start writes to the log, with logging set up as the program sets it up: a child process
// installs the process-wide subscriber, then runs the start's jobs over a fixture folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anvil/util/testing/golden.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/interfaces/register_audio_banks.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "velmora/app/init.hpp"
#include "velmora/app/testing/app_testing.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/startup/startup_phase.hpp"

namespace velmora::startup {
namespace {

namespace kle = kiln::kle;

// The start-up phase over the asset folder `args[0]` with audio on the stand-in, then the banks
// handed to the audio engine and finished, as the engine and the bootstrap's audio job do.
VELMORA_APP_CHILD(start_audio) {
    app::init_logging_and_crash_reports();
    kle::testing::CallTrace trace;
    StartupJobs jobs;
    jobs.assets = [folder = args[0]] { return assets::open_asset_source(folder); };
    jobs.audio = []() -> kle::BackendResult<std::unique_ptr<kle::AudioEngine>> {
        auto audio = kiln::fmod_audio::FmodAudio::create();
        if (!audio) return anvil::unexpected(std::move(audio).error());
        return std::unique_ptr<kle::AudioEngine>(std::move(*audio));
    };
    jobs.steam = [] { return std::shared_ptr<steam::SteamSession>(); };
    jobs.window = [&trace]() -> kle::BackendResult<std::unique_ptr<kle::Platform>> {
        return std::unique_ptr<kle::Platform>(std::make_unique<kle::testing::FakePlatform>(&trace));
    };
    auto phase = run_startup_jobs(std::move(jobs));
    if (!phase) return 2;
    if (!kle::register_audio_banks(*phase->audio, phase->assets)) return 3;
    if (!phase->audio->finish_loading_banks()) return 4;
    return 0;
}

// An event routed to a bus that no loaded bank lists is warned about at start, with its bank's
// file, the event and the bus; the backend's other lines reach the log as well.
TEST(StartLog, AnEventOnAnUnknownBusIsWarnedAboutWithTheBankAndTheBus) {
    const std::string folder = anvil::test_support::source_dir() + "/velmora/startup/tests/fixtures/unknown_bus";
    const app::testing::ChildResult r = app::testing::run_child("start_audio", {folder}, {{"NO_COLOR", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" warning fmod_audio: audio bank b0a1 (" + folder +
                         "/audio/lost.bank): the event {e0e00000-0000-4000-8000-000000000002} names the bus "
                         "{5f1e0000-0000-4000-8000-0000000000ff}, which no loaded bank lists; it plays through "
                         "the master bus\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" trace   fmod_audio: loaded audio bank b0a1\n"), std::string::npos) << r.out;
    // The event on the listed bus is not named.
    EXPECT_EQ(r.out.find("{e0e00000-0000-4000-8000-000000000001}"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora::startup
