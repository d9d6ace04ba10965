// The engine core's hot paths: a frame over the fakes, the fixed step, the quadtree and sprite
// ticks. The binary counts allocations to show that a warm frame makes none.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "kiln/kle/collision_detection/quadtree.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "anvil/util/testing/allocation_counter.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "kiln/kle/time/fixed_timestep.hpp"

using namespace kiln;
using namespace kiln::kle;

namespace {

// Deterministic for a given seed: corners in 0 to 4000 and sides of 1 to 48, so every rectangle
// ends by 4048, inside the 4096 room of the tree benchmarks; each entry gets its index as its id.
std::vector<QuadtreeEntry> random_entries(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> coord(0, 4000);
    std::uniform_int_distribution<std::int32_t> size(1, 48);
    std::vector<QuadtreeEntry> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t x = coord(rng), y = coord(rng);
        out.push_back({CollisionShape::rectangle(x, y, x + size(rng), y + size(rng)), anvil::util::Id(i, 1)});
    }
    return out;
}

void BM_EngineFrame(benchmark::State& state) {
    kle::testing::FakeEngine f;
    // Frame times cycle through these three, one short frame among two near 60 Hz ones.
    const Duration times[] = {Duration::from_nanos(16'700'000), Duration::from_nanos(16'600'000),
                              Duration::from_nanos(5'000'000)};
    // Sixteen warm-up frames run before counting starts, so the count covers only warm frames.
    for (int i = 0; i < 16; ++i) f.frame(times[i % 3]);
    std::size_t i = 0;
    // The difference taken at the end is the total over all iterations, not a per-frame figure.
    const std::uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) {
        // Clearing the trace each frame keeps it from growing over the run.
        f.trace.clear();
        benchmark::DoNotOptimize(f.frame(times[i++ % 3]));
    }
    state.counters["allocations"] = static_cast<double>(anvil::test_support::allocation_count() - before);
}
BENCHMARK(BM_EngineFrame);

void BM_FixedTimestepSteps(benchmark::State& state) {
    FixedTimestep t(60, FixedTimestep::kSnapTolerance);
    const Duration times[] = {Duration::from_nanos(16'700'000), Duration::from_nanos(17'900'000),
                              Duration::from_nanos(9'000'000)};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(t.steps(times[i++ % 3]));
}
BENCHMARK(BM_FixedTimestepSteps);

void BM_QuadtreeInsert10k(benchmark::State& state) {
    const std::vector<QuadtreeEntry> entries = random_entries(10'000, 7);
    for (auto _ : state) {
        // The tree is rebuilt each iteration, so the time includes creating it as well as the
        // 10,000 inserts.
        Quadtree tree = Quadtree::for_room(4096, 4096);
        for (const QuadtreeEntry& e : entries) tree.insert(e);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_QuadtreeInsert10k)->Unit(benchmark::kMillisecond);

void BM_QuadtreeQuery64(benchmark::State& state) {
    Quadtree tree = Quadtree::for_room(4096, 4096);
    // Same seed as the insert benchmark, so both work on the same entries.
    for (const QuadtreeEntry& e : random_entries(10'000, 7)) tree.insert(e);
    std::mt19937 rng(11);
    // The upper bound 4032 keeps each 64-wide query square within the 4096 room.
    std::uniform_int_distribution<std::int32_t> coord(0, 4032);
    std::vector<CollisionShape> queries;
    for (int i = 0; i < 1024; ++i) {
        const std::int32_t x = coord(rng), y = coord(rng);
        queries.push_back(CollisionShape::rectangle(x, y, x + 64, y + 64));
    }
    std::size_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        // The 1024 prepared squares are used in turn.
        tree.query(queries[i++ % queries.size()], [&](const QuadtreeEntry&) { ++found; });
    }
    // Hits summed over all iterations divided by their count: the average number of entries a
    // query reports.
    state.counters["hits_per_query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QuadtreeQuery64);

void BM_SpriteTick10k(benchmark::State& state) {
    auto uniform = std::make_shared<kla::Animation>();
    uniform->frame_len = 8;
    uniform->duration = 0.1f;
    auto per_frame = std::make_shared<kla::Animation>();
    per_frame->frame_len = 4;
    per_frame->duration = std::vector<float>{0.1f, 0.05f, 0.2f, 0.1f};
    std::vector<SpriteComponent> sprites;
    for (int i = 0; i < 10'000; ++i) {
        // Odd indices use the uniform animation and even ones the per-frame one, with asset ids 1
        // and 0 to match.
        SpriteComponent s{i % 2 ? uniform : per_frame, kla::AssetId(i % 2), kOpaqueWhite, {}};
        // Speeds cycle through 0.5, 0.75, 1.0, 1.25 and 1.5.
        s.state.speed = 0.5f + static_cast<float>(i % 5) * 0.25f;
        sprites.push_back(std::move(s));
    }
    for (auto _ : state) {
        for (SpriteComponent& s : sprites) s.tick(1.0f / 60.0f);
        // Keeps the compiler from dropping the ticks' writes as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpriteTick10k)->Unit(benchmark::kMicrosecond);

}  // namespace
