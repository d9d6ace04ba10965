// Loading 10,000 meta files (Shape assets) from a folder and from a zip archive, on one thread and
// on the pool: listing and parsing the meta files, then the load callbacks and the inserts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include "alloc_tracking.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/shape.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_loader.hpp"

namespace fs = std::filesystem;
using namespace kiln::kla;
using kiln::kla::testing::ZipBuilder;

namespace {

constexpr int kAssets = 10000;

// Writes every meta file twice, as a loose file under the folder and as an entry in a zip built in
// memory and then saved, so both sources hold the same 10,000 assets; the directory name carries
// the process id and the destructor deletes it.
struct Fixture {
    fs::path dir;
    std::string folder;
    std::string archive;

    Fixture() {
        dir = fs::temp_directory_path() / ("kla_bench_" + std::to_string(::getpid()));
        folder = (dir / "assets").native();
        ZipBuilder zip;
        for (int i = 0; i < kAssets; ++i) {
            // Spreads the assets over 100 subfolders of 100 each: asset 1234 goes to
            // group34/asset1234.meta.toml.
            const std::string sub = "group" + std::to_string(i % 100);
            const std::string name = sub + "/asset" + std::to_string(i) + ".meta.toml";
            // Ids are hexadecimal and distinct per asset: asset 5 gets id "100005" and dimensions
            // [5, 16].
            const std::string text = fmt::format(
                "[meta_properties]\nid = \"{:x}\"\nasset_kind = \"Shape\"\nrequired_assets = [\"1\"]\n\n"
                "[asset_properties]\nkind = \"box\"\noffset = [-8, -16]\ndimensions = [{}, 16]\n",
                0x100000 + i, i % 64);
            fs::create_directories(dir / "assets" / sub);
            std::ofstream(dir / "assets" / name) << text;
            zip.add(name, text, true);
        }
        const auto bytes = zip.build();
        archive = (dir / "assets.zip").native();
        std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and kept until exit, so the files are written once for all benchmarks.
const Fixture& fixture() {
    static Fixture f;
    return f;
}

std::unique_ptr<AssetLoader> open_source(bool archive) {
    if (!archive) return std::make_unique<FileSystemLoader>(fixture().folder);
    auto zip = ZipFileLoader::open(fixture().archive);
    // Without the archive there is nothing to measure, so the run stops here.
    if (!zip) std::abort();
    return std::make_unique<ZipFileLoader>(std::move(*zip));
}

void load(benchmark::State& state, bool archive) {
    // Argument 0 takes the pool's default concurrency; any other value is the thread count.
    const int threads = state.range(0) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(0));
    tbb::task_arena arena(threads);
    // Builds the fixture before tracking starts, so writing the files counts neither in the peak
    // nor in a timed run.
    fixture();
    auto run = [&] {
        arena.execute([&] {
            std::unique_ptr<AssetLoader> source = open_source(archive);
            AssetDatabase db = source->create_database(kStartupLoadFlags);
            db.set_registry(AssetKindRegistry::with_engine_kinds());
            // The metas are listed before the loader is moved into the database, since source is
            // empty afterwards.
            const std::vector<MetaPathData> metas = source->load_metas();
            db.set_loader(std::move(source));
            // Aborts unless every load succeeded and all 10,000 shapes arrived, so no timing comes
            // from a partial load.
            if (!db.load_all(metas, kStartupLoadFlags) || db.container<ShapeAsset>().size() != kAssets) std::abort();
            benchmark::DoNotOptimize(db);
        });
    };
    // One extra untimed run with counting on gives the peak; the timed runs below leave counting
    // off.
    bench::start_tracking();
    run();
    bench::stop_tracking();
    const std::size_t peak = bench::tracked_peak();
    for (auto _ : state) run();
    state.counters["threads"] = threads;
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    // An iteration-invariant rate multiplies 10,000 by the iterations and divides by elapsed time,
    // giving metas per second.
    state.counters["metas_per_s"] = benchmark::Counter(static_cast<double>(kAssets), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadFolder(benchmark::State& state) { load(state, false); }
void BM_LoadArchive(benchmark::State& state) { load(state, true); }

}  // namespace

// Argument: worker threads (0: the pool's default, one per core).
BENCHMARK(BM_LoadFolder)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadArchive)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
