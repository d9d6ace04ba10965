// The costs the program pays everywhere: a log call on a dropped target, a passing line into the
// breadcrumb ring, and the parse of a command line.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "velmora/app/cli.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/logging.hpp"

namespace {

using namespace velmora::app;

void BM_LogDroppedTarget(benchmark::State& state) {
    LogSubscriber subscriber({false, stdout, false, true});
    auto logger = subscriber.make_logger("tokio::runtime");
    int64_t i = 0;
    for (auto _ : state) {
        logger->info("frame {} done", i++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogDroppedTarget);

void BM_LogIntoBreadcrumbRing(benchmark::State& state) {
    CrashClient client(CrashClientOptions{"velmora@0.16.4", crash_report_before_send, kMaxBreadcrumbs, nullptr});
    CrashClient* previous = detail::exchange_crash_client(&client);
    LogSubscriber subscriber({false, stdout, false, true});
    auto logger = subscriber.make_logger("velmora::bench");
    int64_t i = 0;
    // Fill the ring first: the steady state reuses the oldest slot.
    for (size_t n = 0; n < kMaxBreadcrumbs; ++n) logger->info("frame {} done", i++);
    for (auto _ : state) logger->info("frame {} done", i++);
    detail::exchange_crash_client(previous);
}
BENCHMARK(BM_LogIntoBreadcrumbRing);

void BM_ParseCommandLine(benchmark::State& state) {
    const std::vector<std::string_view> args{"velmora", "--fps", "30", "--all-unlocks=true", "--auto-start", "new",
                                             "test", "standard", "festivals", "--seasons", "summer,fall",
                                             "--npc-test-target", "orrin"};
    for (auto _ : state) {
        auto cli = parse_arguments(args);
        benchmark::DoNotOptimize(cli);
    }
}
BENCHMARK(BM_ParseCommandLine);

void BM_ParseEmptyCommandLine(benchmark::State& state) {
    const std::vector<std::string_view> args{"velmora"};
    for (auto _ : state) {
        auto cli = parse_arguments(args);
        benchmark::DoNotOptimize(cli);
    }
}
BENCHMARK(BM_ParseEmptyCommandLine);

}  // namespace
