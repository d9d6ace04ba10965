// The per-call cost of the file builtins inside LOCAL_DIR: each call walks its path from
// LOCAL_DIR by descriptor and acts on what the walk reached. `file_exists` and `buffer_load` of a
// small file two folders down, and `buffer_save` of it (a new file, flushed to the device and
// renamed over the old one, so the device's flush dominates).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/script_loop.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/runner/api/os.hpp"
#include "velmora/world/world.hpp"

namespace file_builtins_bench {

namespace kla = kiln::kla;
using velmora::host::testing::HostScripts;

// A small file below LOCAL_DIR, as the script spells it.
std::string bench_file() {
    const std::string folder = velmora::app::local_dir() + "/bench_files/slot1";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/world.bin";
    std::ofstream(path) << std::string(256, 'x');
    return path;
}

void run_loop(benchmark::State& state, int calls, const std::string& body) {
    HostScripts host;
    host.interpreter().arena().set_stress(false);
    (void)host.add_builtins(velmora::runner::api::os::os_builtins());
    kla::AssetDatabase db("", 0);
    db.set_registry(velmora::assets::register_game_asset_kinds());
    auto world = std::make_unique<velmora::world::World>(std::move(db));
    kiln::kle::testing::FakeEngine engine;
    const std::string path = bench_file();
    const std::string source = "var p = \"" + path + "\"; var b = buffer_load(p); var s = 0; for (var i = 0; i < " +
                               std::to_string(calls) + "; i++) " + body + ";";
    auto chunk = velmora::bench::compile_loop(state, host, source);
    if (!chunk) return;
    velmora::bench::time_script_runs(state, calls, [&] {
        return velmora::host::lend<kiln::kle::Engine>(host.cx(), *engine.engine, [&] {
            return velmora::host::lend<velmora::world::World>(host.cx(), *world, [&] { return host.run(*chunk); });
        });
    });
}

void BM_FileExistsInsideLocalDir(benchmark::State& state) { run_loop(state, 10000, "s += file_exists(p)"); }
BENCHMARK(BM_FileExistsInsideLocalDir)->Unit(benchmark::kMillisecond);

void BM_BufferLoadInsideLocalDir(benchmark::State& state) { run_loop(state, 10000, "b = buffer_load(p)"); }
BENCHMARK(BM_BufferLoadInsideLocalDir)->Unit(benchmark::kMillisecond);

void BM_BufferSaveInsideLocalDir(benchmark::State& state) { run_loop(state, 100, "buffer_save(b, p)"); }
BENCHMARK(BM_BufferSaveInsideLocalDir)->Unit(benchmark::kMillisecond);

}  // namespace file_builtins_bench
