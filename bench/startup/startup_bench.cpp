// Start-up: the package digest's throughput, and a synthetic game of 2,000 assets and 500 scripts
// by phase (the asset source loading every asset, then the script bootstrap compiling every
// script). The example game's time to its main loop is measured by running it (scripts/smoke-example).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anvil/vm/context.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/startup/bootstrap.hpp"
#include "velmora/startup/package_hash.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/world_host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

void BM_PackageDigest(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(startup::package_digest(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PackageDigest)->Arg(64 << 20);

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// 1,998 data files, one script folder of 500 scripts and the magic-enum asset: 2,000 assets.
// Removes the folder when the benchmark program ends.
struct TempTree {
    fs::path path;
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path synthetic_game() {
    static const TempTree tree{[] {
        const fs::path dir = fs::temp_directory_path() / fmt::format("velmora-startup-bench-{}", ::getpid());
        fs::remove_all(dir);
        for (int i = 0; i < 1998; ++i) {
            const fs::path base = dir / "data" / fmt::format("d{:02}", i % 40) / fmt::format("file{}", i);
            write(base.string() + ".meta.toml",
                  fmt::format("[meta_properties]\nid = \"{:x}\"\nasset_kind = \"GmDataFile\"\n\n[asset_properties]\n",
                              0x10000 + i));
            write(base.string() + ".json", fmt::format("{{\"index\": {}, \"name\": \"file{}\"}}", i, i));
        }
        write(dir / "gml/scripts.meta.toml", "[meta_properties]\nid = \"20000\"\nasset_kind = \"Gml\"\n\n[asset_properties]\n");
        for (int i = 0; i < 500; ++i) {
            write(dir / "gml" / fmt::format("s{:03}.gml", i),
                  fmt::format("function script_{}(a, b) {{\n    var total = 0;\n    for (var i = 0; i < a; i++) {{\n"
                              "        if (i % 3 == 0) total += b * i; else total -= i;\n    }}\n"
                              "    return {{ value: total, name: \"s{}\", list: [a, b, total] }};\n}}\n"
                              "global.entry_{} = script_{}(10, {});\n",
                              i, i, i, i, i));
        }
        write(dir / "magic_enums.meta.toml",
              "[meta_properties]\nid = \"30000\"\nasset_kind = \"MagicEnums\"\n\n[asset_properties]\n"
              "enum_to_string = []\nenums_to_generate = []\n");
        return dir;
    }()};
    return tree.path;
}

void BM_SyntheticGameLoadAssets(benchmark::State& state) {
    const fs::path root = synthetic_game();
    for (auto _ : state) {
        auto db = assets::open_asset_source(root.string());
        if (!db) state.SkipWithError(db.error().render().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_SyntheticGameLoadAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyntheticGameBootstrap(benchmark::State& state) {
    const fs::path root = synthetic_game();
    world::testing::FakeTextures textures;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = assets::open_asset_source(root.string());
        if (!db) {
            state.SkipWithError(db.error().render().c_str());
            break;
        }
        auto interpreter = std::make_unique<anvil::vm::Interpreter>();
        anvil::vm::Context& cx = interpreter->context();
        anvil::vm::Thread* thread = anvil::vm::Thread::create(cx);
        auto host = std::make_unique<world::WorldHost>(std::move(*db), cx, *thread,
                                                       std::make_unique<world::DrawState>(kiln::kle::Vec2{64, 64}, textures));
        state.ResumeTiming();
        auto out = startup::script_bootstrap(host->cx, host->world, app::Config{}, startup::BootstrapJobs{});
        if (!out) state.SkipWithError(out.error().render().c_str());
        state.PauseTiming();
        out = anvil::unexpected(anvil::util::ErrorReport("done"));
        host.reset();
        interpreter.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyntheticGameBootstrap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
