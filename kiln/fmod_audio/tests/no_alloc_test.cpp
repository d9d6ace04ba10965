// Once warm, the per-frame audio work allocates nothing: an update with live instances (playing,
// paused, on paused buses, stopping), event lookups, and the instance and bus calls scripts make
// each frame. This binary counts the calls of the global operator new.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anvil/util/testing/allocation_counter.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"

namespace kiln::fmod_audio {
namespace {

// The four warm-up frames and everything before them run before the first counter read, so
// allocations made on first use stay outside the measured window; only the 200 frames between the
// two reads are counted.
TEST(NoAllocation, AWarmAudioFrameAllocatesNothing) {
    // The step event's bus sits below bus:/SFX, which the measured loop pauses and resumes, and it
    // carries the Surface parameter that the loop sets each frame.
    const testing::TestBank bank = testing::TestBank()
                                       .bus("bus:/SFX")
                                       .event("event:/Music/Loop", {.looping = true})
                                       .event("event:/Sfx/Step", {.length_ms = 50, .bus = "bus:/SFX/Steps",
                                                                   .parameters = {{"Surface", 0.0f, 3.0f, 0.0f}}});
    auto audio = std::move(*FmodAudio::create());
    ASSERT_TRUE(audio->load_bank(1, testing::bytes_of(bank.strings_text())).has_value());
    ASSERT_TRUE(audio->load_bank(2, testing::bytes_of(bank.bank_text())).has_value());
    studio_standin::ManualClock clock;
    clock.attach(audio->system().raw());
    std::vector<std::unique_ptr<kle::AudioEventInstance>> live;
    // Instances alternate: odd i take the looping event and even i take the 50 ms step, found by a
    // path without the event:/ prefix. So live[1], live[3], live[7] and live[9] are loops and
    // live[4] is a step.
    for (int i = 0; i < 64; ++i) {
        live.push_back(std::move(*audio->create_event_instance(i % 2 ? "event:/Music/Loop" : "Sfx/Step")));
        ASSERT_TRUE(live.back()->start().has_value());
    }
    // The bus wrapper is fetched once, before counting, so the per-frame bus calls work on a
    // wrapper that already exists.
    auto sfx = std::move(*audio->bus("bus:/SFX"));
    (void)live[1]->pause();
    (void)live[3]->stop();
    // Warm-up updates move the started instances out of Starting and run any first-update work
    // before the count begins.
    for (int i = 0; i < 4; ++i) {
        clock.advance_ms(16);
        ASSERT_TRUE(audio->update().has_value());
    }

    // Volatile writes keep the lookups and state reads below from being dropped, because their
    // results are otherwise unused.
    [[maybe_unused]] volatile bool sink = false;
    const std::uint64_t before = anvil::test_support::allocation_count();
    for (int frame = 0; frame < 200; ++frame) {
        clock.advance_ms(16);
        // frame % 50 < 10 pauses bus:/SFX for frames 0–9, 50–59, 100–109 and 150–159 and resumes
        // it otherwise, so both transitions happen four times inside the window.
        ASSERT_TRUE(sfx->set_paused(frame % 50 < 10).has_value());
        ASSERT_TRUE(live[4]->set_parameter_by_name("Surface", 2.0f, false).has_value());
        ASSERT_TRUE(live[7]->set_volume(0.5f).has_value());
        // The paths differ in letter case or lack the event:/ prefix. Their answers are not
        // checked, only that looking them up allocates nothing.
        sink = audio->event_exists("event:/music/LOOP") && audio->event_exists("Sfx/Step");
        // Dereferencing relies on live[9], a loop that is never stopped, still giving a playback
        // state.
        sink = *live[9]->playback_state() == kle::PlaybackState::Playing;
        ASSERT_TRUE(audio->update().has_value());
    }
    EXPECT_EQ(anvil::test_support::allocation_count() - before, 0u);
}

// Scripts start and stop events all the time: once the same number has played before, creating,
// starting, releasing, stopping and dropping instances (with parameters or without) and the updates
// that destroy them allocate nothing.
TEST(NoAllocation, PlayingAndStoppingEventsAllocatesNothingOnceWarm) {
    // Odd i are 50 ms steps with two parameters and even i are 80 ms doors with none, so instances
    // both with and without parameters are churned.
    testing::TestBank bank;
    for (int i = 0; i < 50; ++i) {
        if (i % 2) {
            bank.event("event:/Sfx/Step" + std::to_string(i),
                       {.length_ms = 50, .parameters = {{"Surface", 0.0f, 3.0f, 1.0f}, {"Speed", 0.0f, 1.0f, 0.5f}}});
        } else {
            bank.event("event:/Sfx/Door" + std::to_string(i), {.length_ms = 80});
        }
    }
    auto audio = std::move(*FmodAudio::create());
    ASSERT_TRUE(audio->load_bank(1, testing::bytes_of(bank.strings_text())).has_value());
    ASSERT_TRUE(audio->load_bank(2, testing::bytes_of(bank.bank_text())).has_value());
    studio_standin::ManualClock clock;
    clock.attach(audio->system().raw());
    std::vector<std::string> paths;
    // The lookup paths differ from the declared event:/Sfx/... paths: steps lack the prefix and
    // doors are in lower case. Both forms must resolve, since every create below is asserted.
    for (int i = 0; i < 50; ++i) paths.push_back((i % 2 ? "Sfx/Step" : "event:/sfx/door") + std::to_string(i));
    std::vector<std::unique_ptr<kle::AudioEventInstance>> live;
    // Reserving 200 slots keeps the vector's own growth from being counted as an allocation during
    // the measured rounds.
    live.reserve(200);
    // Index (7i + r) mod 50 visits every path once per 50 values of i, because 7 and 50 share no
    // factor. Over 200 creates each path gets exactly four instances per round, and r only shifts
    // the order.
    auto round = [&](int r) {
        for (int i = 0; i < 200; ++i) {
            auto made = audio->create_event_instance(paths[std::size_t(i * 7 + r) % paths.size()]);
            ASSERT_TRUE(made.has_value());
            ASSERT_TRUE((*made)->start().has_value());
            // Released right after starting, so once stopped each instance is destroyed at the
            // next update; the wrapper in live only keeps the handle.
            ASSERT_TRUE((*made)->release().has_value());
            live.push_back(std::move(*made));
        }
        // All 200 are stopped at once, the wrappers are dropped, and one update destroys the
        // stopped, released instances, which the zero live count confirms.
        for (auto& instance : live) ASSERT_TRUE(instance->stop_now().has_value());
        live.clear();
        clock.advance_ms(16);
        ASSERT_TRUE(audio->update().has_value());
        ASSERT_EQ(studio_standin::live_instance_count(audio->system().raw()), 0u);
    };
    // The two warm-up rounds reach the same peak of 200 live instances over every path, so the
    // four measured rounds repeat work whose storage already exists.
    for (int r = 0; r < 2; ++r) round(r);
    const std::uint64_t before = anvil::test_support::allocation_count();
    for (int r = 2; r < 6; ++r) round(r);
    EXPECT_EQ(anvil::test_support::allocation_count() - before, 0u);
}

}  // namespace
}  // namespace kiln::fmod_audio
