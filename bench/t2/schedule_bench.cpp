// Schedule playback and the game clock under game-sized loads: one clock update over a large queue
// of pending effects, moving the earliest due of 300 NPCs, and the saved text of 10^4 pending
// effects written and read back.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "t2/database/expirator.hpp"
#include "t2/runtime/clock.hpp"
#include "t2/runtime/schedule.hpp"
#include "t2/testing/schedule_content.hpp"

namespace schedule_bench {

constexpr uint64_t kSpread = 10'000'000;  // pending effects fall due over this many seconds

t2::Expiration effect(size_t i) {
    if (i % 2 == 0) return t2::Expiration(t2::Action::make<t2::ActionKind::Gold>(int64_t(i)));
    return t2::Expiration(
        t2::ExpirationWriteBack{"fact_" + std::to_string(i % 500), t2::WorldFact::f32(1.5f), t2::WriteOperator::Add});
}

// A reproducible spread of due times.
uint64_t spread_due(uint64_t& seed) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 20) % kSpread;
}

// 10^5 pending effects; each update moves the clock so that about 100 fall due, which are queued
// again at the far end (outside the timing) so the queue keeps its size.
void BM_UpdateClock(benchmark::State& state) {
    const size_t pending = size_t(state.range(0));
    t2::T2Runtime rt = t2::test_support::crowd_runtime(1, 2);
    t2::begin_game(rt, "Wren");
    uint64_t seed = 1;
    for (size_t i = 0; i < pending; ++i) t2::expirator_insert(rt.expirator, 1000 + spread_due(seed), effect(i));
    const uint64_t step = kSpread / (pending / 100);
    uint64_t now = 1000;
    std::vector<t2::Action> due;
    size_t fired = 0;
    for (auto _ : state) {
        now += step;
        due.clear();
        const size_t before = rt.expirator.size();
        t2::update_clock(rt, now, "farm", due);
        const size_t taken = before - rt.expirator.size();
        fired += taken;
        state.PauseTiming();
        for (size_t i = 0; i < taken; ++i) t2::expirator_insert(rt.expirator, now + kSpread - i % step, effect(i));
        state.ResumeTiming();
    }
    state.counters["due_per_update"] = double(fired) / double(state.iterations());
}
BENCHMARK(BM_UpdateClock)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// 300 NPCs with 20 items each: every call moves the earliest due NPC by one item (with its
// arrival, departure writes and the due delayed actions); a new game when all have finished.
void BM_ExecuteAny(benchmark::State& state) {
    t2::T2Runtime rt = t2::test_support::crowd_runtime(size_t(state.range(0)), 20);
    t2::begin_game(rt, "Wren");
    uint64_t day = 0;
    for (auto _ : state) {
        auto moved = t2::execute_any_schedule(rt, 200000, day);
        if (!moved) {
            state.PauseTiming();
            t2::begin_game(rt, "Wren");
            day += 86400;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(moved);
    }
}
BENCHMARK(BM_ExecuteAny)->Arg(300)->Unit(benchmark::kMicrosecond);

// The same 300 cursors with nothing due: the scan alone.
void BM_ExecuteAnyNothingDue(benchmark::State& state) {
    t2::T2Runtime rt = t2::test_support::crowd_runtime(size_t(state.range(0)), 20);
    t2::begin_game(rt, "Wren");
    for (auto _ : state) benchmark::DoNotOptimize(t2::execute_any_schedule(rt, 21600, 0));
}
BENCHMARK(BM_ExecuteAnyNothingDue)->Arg(300)->Unit(benchmark::kMicrosecond);

t2::Expirator filled(size_t entries) {
    t2::Expirator expirator;
    uint64_t seed = 7;
    for (size_t i = 0; i < entries; ++i) t2::expirator_insert(expirator, spread_due(seed), effect(i));
    return expirator;
}

void BM_WriteExpiratorText(benchmark::State& state) {
    const t2::Expirator expirator = filled(size_t(state.range(0)));
    std::string text;
    for (auto _ : state) {
        text.clear();
        t2::serialize_expirator(text, expirator);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_WriteExpiratorText)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ReadExpiratorText(benchmark::State& state) {
    const std::string text = t2::serialize_expirator(filled(size_t(state.range(0))));
    for (auto _ : state) {
        auto read = t2::expirator_from_json(text);
        if (!read) state.SkipWithError("the text did not read back");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadExpiratorText)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace schedule_bench
