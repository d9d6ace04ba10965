// The per-call cost of two script reads of game data: `file_exists` of a path outside LOCAL_DIR
// (the sandbox refusal, the file stem, the World's name index and the data-file container) and
// `fiddle_get` of a leaf four members below its file. Both run in a script loop with the World and
// the engine lent; the empty loop's share is measured apart.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/script_loop.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/runner/api/fiddle.hpp"
#include "velmora/runner/api/os.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"

namespace os_fiddle_bench {

namespace kla = kiln::kla;
using velmora::host::testing::HostScripts;

// The same count as the script loop's literal 100000 in run_loop, so the per-call time comes out
// right only while the two agree.
constexpr int kLoop = 100000;

// Builds a World whose asset database holds one GmDataFile under id 0x200 with the two-byte body
// "{}", reachable by the name "items", and whose game data carries two tunable entries.
std::unique_ptr<velmora::world::World> bench_world() {
    kla::AssetDatabase db("", 0);
    db.set_registry(velmora::assets::register_game_asset_kinds());
    const kla::AssetId id{0x200};
    auto meta_path = kla::MetaPath::make("data/items.meta.toml");
    auto bytes = std::make_shared<kla::Bytes>(kla::Bytes{'{', '}'});
    // The entry goes straight into the GmDataFile container with the meta path
    // data/items.meta.toml, an empty string list and the shared bytes.
    db.container<velmora::assets::GmDataFile>().put_unregistered(std::make_unique<kla::AssetEntry<velmora::assets::GmDataFile>>(
        kla::MetaProperties{id, "GmDataFile", {}}, *meta_path, std::vector<std::string>{},
        velmora::assets::GmDataFile{bytes}));
    auto w = std::make_unique<velmora::world::World>(std::move(db));
    // The name index maps "items" to the same id, so the stem of "data/items.json" resolves to the
    // entry above.
    w->files_by_name.insert("items", id);
    using velmora::fiddle::FiddleValues;
    using velmora::fiddle::JsonValue;
    std::vector<FiddleValues::Entry> entries;
    // Four nested objects a, b, c and d below "combat/weapons", with d holding 12: the leaf
    // BM_FiddleGetFourDeep reads.
    entries.push_back({"combat/weapons", JsonValue::object({{"a", JsonValue::object({{"b", JsonValue::object({{"c",
                                             JsonValue::object({{"d", JsonValue::integer(12)}})}})}})}})});
    // A second file; no benchmark here reads it.
    entries.push_back({"combat/armour", JsonValue::object({{"weight", JsonValue::integer(3)}})});
    w->game_data->tunable_values = std::make_shared<FiddleValues>(std::move(entries));
    return w;
}

void run_loop(benchmark::State& state, const std::string& body) {
    // A host with only the os and fiddle builtins and collection stress off; the add_builtins
    // results are ignored.
    HostScripts host;
    host.interpreter().arena().set_stress(false);
    (void)host.add_builtins(velmora::runner::api::os::os_builtins());
    (void)host.add_builtins(velmora::runner::api::fiddle::fiddle_builtins());
    auto world = bench_world();
    kiln::kle::testing::FakeEngine engine;
    // `body` becomes the loop's statement, so each of the 100000 iterations makes exactly one call
    // and adds its result to `s`.
    auto chunk = velmora::bench::compile_loop(state, host, "var s = 0; for (var i = 0; i < 100000; i++) " + body + ";");
    // An empty chunk means compilation failed, and the benchmark stops there.
    if (!chunk) return;
    velmora::bench::time_script_runs(state, kLoop, [&] {
        // Each run lends the Engine and then the World around the script, so the builtins can
        // borrow both only while it runs.
        return velmora::host::lend<kiln::kle::Engine>(host.cx(), *engine.engine, [&] {
            return velmora::host::lend<velmora::world::World>(host.cx(), *world, [&] { return host.run(*chunk); });
        });
    });
}

// A path outside LOCAL_DIR, whose stem names the "items" file.
void BM_FileExistsOutsideLocalDir(benchmark::State& state) { run_loop(state, R"(s += file_exists("data/items.json"))"); }
BENCHMARK(BM_FileExistsOutsideLocalDir)->Unit(benchmark::kMillisecond);

void BM_FiddleGetFourDeep(benchmark::State& state) { run_loop(state, R"(s += fiddle_get("combat/weapons/a/b/c/d"))"); }
BENCHMARK(BM_FiddleGetFourDeep)->Unit(benchmark::kMillisecond);

// The loop alone, to subtract from the two above.
void BM_OsFiddleEmptyLoop(benchmark::State& state) { run_loop(state, "s += i"); }
BENCHMARK(BM_OsFiddleEmptyLoop)->Unit(benchmark::kMillisecond);

}  // namespace os_fiddle_bench
