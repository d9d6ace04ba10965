// Start-up: the package digest's throughput, over memory and over a mapped archive (read under the
// guard against a cut file), and a synthetic game of 2,000 assets and 500 scripts by phase (the
// asset source loading every asset, from its folder and packed as an archive, then the script
// bootstrap compiling every script). The example game's time to its main loop is measured by
// running it (scripts/smoke-example).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anvil/vm/context.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/startup/bootstrap.hpp"
#include "velmora/startup/package_hash.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/world_host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// Times the digest over a plain in-memory buffer of state.range(0) bytes; DoNotOptimize on each
// result keeps the call from being dropped, and SetBytesProcessed turns the time into a
// throughput.
void BM_PackageDigest(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    // Byte i is (i * 131 + 7) mod 256, so i = 0, 1, 2 give 7, 138, 13: varied data rather than a
    // zero-filled buffer.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(startup::package_digest(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 64 << 20 is 67,108,864 bytes; BM_PackageHashMapped uses the same size and fill, so the two
// throughputs compare memory with a mapped archive.
BENCHMARK(BM_PackageDigest)->Arg(64 << 20);

// Creates the parent folders first, so a file deep under data/dNN/ needs no separate setup; the
// text-mode stream replaces any existing file.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// 1,998 data files, one script folder of 500 scripts and the magic-enum asset: 2,000 assets.
// Removes the folder when the benchmark program ends.
struct TempTree {
    fs::path path;
    // The error_code overload of remove_all reports failure through ec instead of throwing, so the
    // destructor cannot throw at program exit.
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path synthetic_game() {
    // A function-local static: the tree is written on the first call only, later benchmarks reuse
    // it, and its destructor removes it when the program ends. The process id in the name keeps
    // two runs at once apart.
    static const TempTree tree{[] {
        const fs::path dir = fs::temp_directory_path() / fmt::format("velmora-startup-bench-{}", ::getpid());
        fs::remove_all(dir);
        for (int i = 0; i < 1998; ++i) {
            // Files spread over 40 folders by i % 40: i = 85 goes to data/d05/file85.
            const fs::path base = dir / "data" / fmt::format("d{:02}", i % 40) / fmt::format("file{}", i);
            // Ids are 0x10000 + i in hex, "10000" for i = 0 up to "107cd" for i = 1997, so they
            // never meet the script folder's 20000 or the enum asset's 30000.
            write(base.string() + ".meta.toml",
                  fmt::format("[meta_properties]\nid = \"{:x}\"\nasset_kind = \"GmDataFile\"\n\n[asset_properties]\n",
                              0x10000 + i));
            write(base.string() + ".json", fmt::format("{{\"index\": {}, \"name\": \"file{}\"}}", i, i));
        }
        // One meta file for the whole gml folder: its 500 scripts form a single asset, which with
        // the 1,998 data files and the enum asset makes 2,000.
        write(dir / "gml/scripts.meta.toml", "[meta_properties]\nid = \"20000\"\nasset_kind = \"Gml\"\n\n[asset_properties]\n");
        for (int i = 0; i < 500; ++i) {
            // Script i defines script_i with a loop, a branch and struct and array literals, and
            // calls it with (10, i) into global.entry_i, so no two files share a name.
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

// Each iteration opens the source from scratch; db is destroyed at the end of the loop body, so
// its teardown is timed too.
void BM_SyntheticGameLoadAssets(benchmark::State& state) {
    const fs::path root = synthetic_game();
    for (auto _ : state) {
        auto db = assets::open_asset_source(root.string());
        if (!db) state.SkipWithError(db.error().render().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_SyntheticGameLoadAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

void write_archive(const fs::path& path, const kiln::kla::testing::ZipBuilder& zip) {
    const std::vector<std::uint8_t> bytes = zip.build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The synthetic game packed, every other file deflated, as the archive of an asset folder that is
// not there: the source is the archive.
fs::path packed_synthetic_game() {
    // Built on the first call from the unpacked tree, which synthetic_game writes if needed, under
    // its own process-id folder.
    static const TempTree packed{[] {
        const fs::path root = synthetic_game();
        const fs::path dir = fs::temp_directory_path() / fmt::format("velmora-startup-bench-packed-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
        // Directory iteration order is unspecified; sorting gives the archive the same entry
        // order, and the same deflated and stored entries, on every run.
        std::sort(files.begin(), files.end());
        kiln::kla::testing::ZipBuilder zip;
        bool deflate = false;
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // deflate flips before it is passed, so the first file is deflated, the second stored,
            // and so on; entry names use forward slashes relative to the root.
            zip.add(fs::relative(file, root).generic_string(), text, deflate = !deflate);
        }
        write_archive(dir / "assets.zip", zip);
        return dir;
    }()};
    // Only dir is held by the TempTree, so removing it at exit takes the archive along; the
    // returned path is never created.
    return packed.path / "assets";
}

void BM_SyntheticGameLoadArchive(benchmark::State& state) {
    const fs::path root = packed_synthetic_game();
    for (auto _ : state) {
        auto db = assets::open_asset_source(root.string());
        if (!db) state.SkipWithError(db.error().render().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_SyntheticGameLoadArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

// The start-up hash job over a mapped archive of one stored entry of the given size.
void BM_PackageHashMapped(benchmark::State& state) {
    const TempTree dir{fs::temp_directory_path() / fmt::format("velmora-startup-bench-hash-{}", ::getpid())};
    fs::create_directories(dir.path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    kiln::kla::testing::ZipBuilder zip;
    zip.add(kiln::kla::testing::ZipSpec("data.bin", std::move(bytes)));
    write_archive(dir.path / "package.zip", zip);
    auto loader = kiln::kla::ZipFileLoader::open((dir.path / "package.zip").native());
    // Without an archive there is nothing to hash, so the benchmark is flagged and ends before its
    // loop.
    if (!loader) {
        state.SkipWithError(loader.error().render().c_str());
        return;
    }
    for (auto _ : state) {
        // Each iteration hashes through a fresh binary reader of the archive opened once above.
        auto digest = startup::hash_asset_package(loader->binary_reader());
        if (!digest) state.SkipWithError(digest.error().render().c_str());
        benchmark::DoNotOptimize(digest);
    }
    // Counts only the entry's payload, not the archive's headers.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PackageHashMapped)->Arg(64 << 20);

// Only script_bootstrap is timed: loading assets, building the interpreter, thread and host, and
// the teardown all run with timing paused.
void BM_SyntheticGameBootstrap(benchmark::State& state) {
    const fs::path root = synthetic_game();
    world::testing::FakeTextures textures;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = assets::open_asset_source(root.string());
        if (!db) {
            state.SkipWithError(db.error().render().c_str());
            // With no asset source there is no host to bootstrap, so the loop ends.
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
        // Replacing the result with an error value frees what the bootstrap returned while paused
        // and before host and interpreter go; otherwise the end of the loop body would free it in
        // the timed region.
        out = anvil::unexpected(anvil::util::ErrorReport("done"));
        // The host was built on the interpreter's context and thread, so it is released first.
        host.reset();
        interpreter.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyntheticGameBootstrap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
