// The audio builtins on the FMOD Studio stand-in, called from script loops through their binding:
// `tango_play` with banks of 100 and 10,000 event paths, the status query of a live instance, and
// a 100-byte breadcrumb recorded by the crash-report client.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/string.hpp"
#include "bench/support/script_loop.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/testing/test_banks.hpp"
#include "velmora/app/testing/app_testing.hpp"
#include "velmora/runner/api/audio.hpp"
#include "velmora/runner/api/tattletale.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace audio_bench {

using namespace velmora::runner::api;
namespace fa = kiln::fmod_audio;
namespace vm = anvil::vm;

constexpr int kLoop = 100000;
constexpr int kPlays = 1000;

struct AudioBench {
    // A bank of `paths` events; the scripts' path list names `distinct` of them, spread over the
    // whole bank.
    explicit AudioBench(int paths, int distinct = kPlays) {
        w.host.interpreter().arena().set_stress(false);
        (void)w.host.add_builtins(audio::audio_builtins());
        (void)w.host.add_builtins(tattletale::tattletale_builtins());
        auto made = fa::FmodAudio::create();
        audio = made->get();
        clock.attach(audio->system().raw());
        fa::testing::TestBank bank;
        for (int i = 0; i < paths; ++i) bank.event("event:/Bench/Event" + std::to_string(i), {.length_ms = 100});
        (void)audio->load_bank(1, fa::testing::bytes_of(bank.strings_text()));
        (void)audio->load_bank(2, fa::testing::bytes_of(bank.bank_text()));
        w.engine.engine->audio_engine = std::move(*made);
        w.engine.audio = nullptr;

        // Paths spread over the whole bank, as script strings.
        std::vector<vm::Value> list;
        for (int i = 0; i < kPlays; ++i) {
            const std::string path = "event:/Bench/Event" + std::to_string(int64_t(i % distinct) * 7919 % paths);
            list.push_back(vm::Value::string(vm::intern_string(w.cx(), path)));
        }
        w.set_global("kPaths", vm::Value::array(vm::Array::from_values(w.cx(), std::move(list))));
    }
    // Lets the backend destroy what the last batch stopped.
    void settle() {
        clock.advance_ms(16);
        (void)audio->update();
    }

    velmora::world::testing::WorldScripts w;
    fa::FmodAudio* audio = nullptr;
    fa::studio_standin::ManualClock clock;
};

// Arguments: the bank's event count, then how many of its paths the loop plays (the working set).
void BM_TangoPlay(benchmark::State& state) {
    AudioBench b(int(state.range(0)), int(state.range(1)));
    auto play = b.w.compile("for (var i = 0; i < " + std::to_string(kPlays) + "; i++) global.ids[i] = tango_play(kPaths[i]);");
    auto stop = b.w.compile("for (var i = 0; i < " + std::to_string(kPlays) + "; i++) tango_force_stop(global.ids[i]);");
    b.w.run("global.ids = array_create(" + std::to_string(kPlays) + ", 0);");
    b.w.run(play);
    b.w.run(stop);
    b.settle();
    for (auto _ : state) {
        std::string out = b.w.run(play);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        b.w.run(stop);
        b.settle();
        state.ResumeTiming();
    }
    state.counters["ns_per_call"] = velmora::bench::per_item_time(state, kPlays);
}
// Five repetitions with their median and minimum: another process on the core only ever adds
// time, so the ratio of the minima (and of the medians) is what to compare between cases.
BENCHMARK(BM_TangoPlay)
    ->Args({100, 100})
    ->Args({10000, 100})
    ->Args({10000, 1000})
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMicrosecond);

void run_loop(benchmark::State& state, AudioBench& b, const std::string& body) {
    auto chunk = velmora::bench::compile_loop(
        state, b.w.host, "var s = 0; for (var i = 0; i < " + std::to_string(kLoop) + "; i++) s += " + body + ";");
    if (!chunk) return;
    velmora::bench::time_script_runs(state, kLoop, [&] { return b.w.run(*chunk); });
}

void BM_TangoEventInstanceStatus(benchmark::State& state) {
    AudioBench b(100);
    b.w.run("global.id = tango_play(\"event:/Bench/Event1\");");
    run_loop(state, b, "tango_event_instance_status(global.id)");
}
BENCHMARK(BM_TangoEventInstanceStatus)->Unit(benchmark::kMillisecond);

void BM_TattletaleBreadcrumb100Bytes(benchmark::State& state) {
    AudioBench b(1);
    velmora::app::testing::ScopedCrashClient crash;
    b.w.set_global("kMessage", vm::Value::string(vm::intern_string(b.w.cx(), std::string(100, 'm'))));
    run_loop(state, b, "(tattletale_breadcrumb(1, kMessage) == undefined)");
}
BENCHMARK(BM_TattletaleBreadcrumb100Bytes)->Unit(benchmark::kMillisecond);

// The loop alone, to read the builtins' share off the others.
void BM_AudioEmptyLoop(benchmark::State& state) {
    AudioBench b(1);
    b.w.run("global.id = 1;");
    run_loop(state, b, "global.id");
}
BENCHMARK(BM_AudioEmptyLoop)->Unit(benchmark::kMillisecond);

}  // namespace audio_bench
