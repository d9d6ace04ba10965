// Script path handling: the file-name change a script makes per call, and the sandbox that guards
// every file builtin (a lexical refusal, and an acceptance: the root opened and the path walked
// from it by descriptor, as a builtin then acts on it).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "velmora/host/file_names.hpp"
#include "velmora/host/sandbox.hpp"

namespace sandbox_bench {

using namespace velmora::host;

struct TempRoot {
    TempRoot() {
        char tmpl[] = "/tmp/sandbox_bench_XXXXXX";
        base = ::mkdtemp(tmpl);
        root = base + "/Velmora";
        std::filesystem::create_directories(root + "/saves/slot1");
    }
    ~TempRoot() { std::filesystem::remove_all(base); }
    std::string base, root;
};

void BM_FilenameChangeExt(benchmark::State& state) {
    const std::string path = "saves/slot1/world.json";
    for (auto _ : state) benchmark::DoNotOptimize(path_change_extension(path, "bak"));
}
BENCHMARK(BM_FilenameChangeExt);

void BM_SandboxRefusal(benchmark::State& state) {
    TempRoot t;
    const std::string path = t.root + "/saves/../../etc/passwd";
    const SandboxRoot root = SandboxRoot::of(t.root);
    for (auto _ : state) benchmark::DoNotOptimize(sandbox_open(root, path).has_value());
}
BENCHMARK(BM_SandboxRefusal);

void BM_SandboxAcceptance(benchmark::State& state) {
    TempRoot t;
    const std::string path = t.root + "/saves/slot1/world.json";
    const SandboxRoot root = SandboxRoot::of(t.root);
    for (auto _ : state) {
        auto inside = sandbox_open(root, path);
        benchmark::DoNotOptimize(inside && inside->reach(anvil::util::LastLink::Keep).has_value());
    }
}
BENCHMARK(BM_SandboxAcceptance);

}  // namespace sandbox_bench
