// Script path handling: the file-name change a script makes per call, and the sandbox test that
// guards every file builtin (a lexical refusal, and an acceptance that resolves links on disk).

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
    for (auto _ : state) benchmark::DoNotOptimize(is_inside_root(t.root, path));
}
BENCHMARK(BM_SandboxRefusal);

void BM_SandboxAcceptance(benchmark::State& state) {
    TempRoot t;
    const std::string path = t.root + "/saves/slot1/world.json";
    for (auto _ : state) benchmark::DoNotOptimize(is_inside_root(t.root, path));
}
BENCHMARK(BM_SandboxAcceptance);

}  // namespace sandbox_bench
