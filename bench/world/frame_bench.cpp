// The world frame: a frame of instances with trivial Step and Draw handlers, building and sorting
// the draw lists, and the allocations of a warm frame.

#include <benchmark/benchmark.h>

#include <string>

#include "anvil/util/testing/allocation_counter.hpp"
#include "velmora/world/draw_events.hpp"
#include "velmora/world/testing/frame_scripts.hpp"

using namespace velmora::world;
using velmora::world::testing::FrameScripts;

namespace {

void populate(FrameScripts& f, int n) {
    f.cx().arena().set_stress(false);
    // The script makes an object with empty step and draw handlers and `n` instances, placed at
    // positions that wrap at 640 and 360, with depths cycling from 0 to 49.
    const std::string source = R"(
        var o = test_object("obj_trivial", undefined, {
            step: function() {},
            draw: function() {},
        });
        for (var i = 0; i < )" + std::to_string(n) + R"(; i++) {
            var a = test_create(o, i % 640, i % 360);
            a.depth = i % 50;
        }
        test_draw_to_screen(function() {});
    )";
    // Any output from the script is treated as a failure and ends the process.
    if (!f.run(source).empty()) std::abort();
}

void BM_WorldFrame(benchmark::State& state) {
    FrameScripts f;
    populate(f, int(state.range(0)));
    // Five untimed frames warm up storage, so the allocation count below covers warm frames only.
    for (int i = 0; i < 5; ++i) f.frame();
    const uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) f.frame();
    // The average number of allocations per timed frame.
    state.counters["allocations_per_frame"] =
        double(anvil::test_support::allocation_count() - before) / double(state.iterations());
    state.counters["instances"] = double(state.range(0));
}
BENCHMARK(BM_WorldFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildAndSortDrawLists(benchmark::State& state) {
    FrameScripts f;
    populate(f, 10000);
    std::vector<InstanceId> snapshot;
    // The instance snapshot is taken once; each iteration rebuilds and sorts the lists from the
    // same snapshot into the same `lists` object.
    f.world().active_instances(snapshot);
    DrawLists lists;
    for (auto _ : state) {
        build_draw_lists(f.world(), snapshot, lists);
        benchmark::DoNotOptimize(lists.draw.data());
    }
    // This is the number of draw entries from the last build.
    state.counters["entries"] = double(lists.draw.size());
}
BENCHMARK(BM_BuildAndSortDrawLists)->Unit(benchmark::kMicrosecond);

}  // namespace
