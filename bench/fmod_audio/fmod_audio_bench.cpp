// The audio backend's hot paths: event-path lookups, one-shots through the binding and the
// stand-in, and one update of the stand-in with many live instances.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kiln/fmod_audio/event_key.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"

using namespace kiln;
using namespace kiln::fmod_audio;

namespace {

// A game's worth of event paths: a few hundred, in folders.
std::vector<std::string> event_paths(bool non_ascii) {
    // 300 paths, with the folder cycling by i % 6: i = 7 gives "event:/Sfx/Doors/Cue Number 7".
    // non_ascii swaps in a name with non-ASCII letters.
    const char* folders[] = {"Sfx/Footsteps", "Sfx/Doors", "Ambience", "Music", "UI/Menu", "Creatures/Birds"};
    std::vector<std::string> out;
    for (int i = 0; i < 300; ++i)
        out.push_back(std::string("event:/") + folders[i % 6] + (non_ascii ? "/Canción Número " : "/Cue Number ") +
                      std::to_string(i));
    return out;
}

// Each path goes in twice, once with its 7-character "event:/" prefix cut off and once in full,
// both under one GUID whose first field is the path's index.
EventIndex index_of(const std::vector<std::string>& paths) {
    EventIndex index;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const api::Guid guid{static_cast<std::uint32_t>(i), 0, 0, {}};
        index.insert(std::string_view(paths[i]).substr(7), guid);
        index.insert(paths[i], guid);
    }
    return index;
}

// Lookups as scripts write them: another letter case than the bank's.
void lookup(benchmark::State& state, bool non_ascii) {
    const auto paths = event_paths(non_ascii);
    const EventIndex index = index_of(paths);
    std::vector<std::string> probes;
    // Takes every seventh path: 43 probes out of 300.
    for (std::size_t i = 0; i < paths.size(); i += 7) {
        std::string p = paths[i];
        // Shifts only ASCII a to z to upper case ('a', 97, minus 32 is 'A', 65). The bytes of
        // non-ASCII letters fall outside 'a' to 'z' and stay as they are.
        for (char& c : p)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        probes.push_back(p);
    }
    // Cycles through the probes in order, wrapping to the first after the last.
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}

void BM_EventKeyLookupAscii(benchmark::State& state) { lookup(state, false); }
void BM_EventKeyLookupNonAscii(benchmark::State& state) { lookup(state, true); }

// Loads the strings bank as bank 1 and the event bank as bank 2, ignoring both results.
std::unique_ptr<FmodAudio> audio_with(const testing::TestBank& bank) {
    auto audio = std::move(*FmodAudio::create());
    (void)audio->load_bank(1, testing::bytes_of(bank.strings_text()));
    (void)audio->load_bank(2, testing::bytes_of(bank.bank_text()));
    return audio;
}

void BM_PlayOneShot(benchmark::State& state) {
    testing::TestBank bank;
    // 300 events of 500 ms on bus:/SFX, of which one is played over and over.
    for (const std::string& path : event_paths(false)) bank.event(path, {.length_ms = 500, .bus = "bus:/SFX"});
    auto audio = audio_with(bank);
    studio_standin::ManualClock clock;
    clock.attach(audio->system().raw());
    auto master = std::move(*audio->master_bus());
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(audio->play_one_shot("event:/Sfx/Doors/Cue Number 1"));
        // Every 1,024 plays, the master bus stops all events and an update runs, both outside the
        // timing, so played instances do not pile up across the run.
        if (++n % 1024 == 0) {
            // Clear the finished ones out, untimed.
            state.PauseTiming();
            (void)master->stop_all_events_now();
            (void)audio->update();
            state.ResumeTiming();
        }
    }
}

void BM_UpdateWithLiveInstances(benchmark::State& state) {
    testing::TestBank bank;
    bank.bus("bus:/SFX")
        .event("event:/Music/Loop", {.looping = true})
        .event("event:/Sfx/Engine", {.length_ms = 2000, .looping = true, .bus = "bus:/SFX/Vehicles"})
        .event("event:/Ambience/Wind", {.looping = true, .bus = "bus:/Ambience"});
    auto audio = audio_with(bank);
    studio_standin::ManualClock clock;
    clock.attach(audio->system().raw());
    const char* paths[] = {"event:/Music/Loop", "event:/Sfx/Engine", "event:/Ambience/Wind"};
    std::vector<std::unique_ptr<kle::AudioEventInstance>> live;
    // Instances are spread over the three paths in turn and each is started at once, so 1,000
    // gives 334 of the music loop and 333 of each of the others.
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        live.push_back(std::move(*audio->create_event_instance(paths[i % 3])));
        (void)live.back()->start();
    }
    // Paused before timing starts, so every timed update runs with this bus paused.
    auto sfx = std::move(*audio->bus("bus:/SFX"));
    (void)sfx->set_paused(true);
    for (auto _ : state) {
        // Each timed update follows a 16 ms clock step.
        clock.advance_ms(16);
        benchmark::DoNotOptimize(audio->update());
    }
    // Live instances after the run, read from the system.
    state.counters["instances"] = static_cast<double>(studio_standin::live_instance_count(audio->system().raw()));
}

}  // namespace

BENCHMARK(BM_EventKeyLookupAscii);
BENCHMARK(BM_EventKeyLookupNonAscii);
BENCHMARK(BM_PlayOneShot);
BENCHMARK(BM_UpdateWithLiveInstances)->Arg(1000);
