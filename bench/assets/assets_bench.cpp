// The game kinds' costs: reading the records of large L10n and T2 meta texts; `load_all` of 5,000
// meta files of the meta-only and data-file kinds, from a folder and from a zip archive, on one
// thread and on two; listing 2,000 scripts of one `Gml` asset, from a folder and from an archive.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/folder_kinds.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/kind_files.hpp"
#include "velmora/assets/l10n.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/assets/translation_table.hpp"

namespace assets_bench {

namespace fs = std::filesystem;
using namespace kiln::kla;
using namespace velmora::assets;
using kiln::kla::testing::ZipBuilder;

// ---- Record reading --------------------------------------------------------------------------

std::string l10n_text(int languages) {
    // The text has 200 `fiddle_renames` entries. Each language then adds one table plus four
    // pronoun subtables, so 100 languages give 500 language tables.
    std::string out = "[meta_properties]\nid = \"1\"\nasset_kind = \"L10n\"\n\n[asset_properties.fiddle_renames]\n";
    for (int i = 0; i < 200; ++i) out += fmt::format("file_{} = [\"crops/a{}\", \"crops/b{}\"]\n", i, i, i);
    for (int l = 0; l < languages; ++l) {
        // The translation value is the hex of 0x900 + l, so every language gets a different one.
        out += fmt::format(
            "\n[asset_properties.languages.lang{}]\ndisplay_name = \"Language {}\"\ntranslation = \"{:x}\"\n"
            "text_input_character_limit = 24\ndefault_pronoun = \"they\"\ninfusion_order = \"Noun\"\n"
            "automatic_linebreaks = true\nship = true\npronoun_display_order = [\"they\", \"she\", \"he\", \"xe\"]\n",
            l, l, 0x900 + l);
        for (const char* p : {"they", "she", "he", "xe"})
            out += fmt::format("[asset_properties.languages.lang{}.pronouns.{}]\ndisplay = \"{}/them\"\n"
                               "macros = [\"{}\", \"them\", \"their\", \"theirs\"]\n",
                               l, p, p, p);
    }
    return out;
}

std::string t2_text(int facts) {
    std::string out = "[meta_properties]\nid = \"2\"\nasset_kind = \"T2\"\n\n[asset_properties.initial_data]\n";
    for (int i = 0; i < facts; ++i) {
        // The value shape cycles with i % 5: integer, string, float, three-element array, and
        // inline table.
        switch (i % 5) {
            case 0: out += fmt::format("\"fact_{}\" = {}\n", i, i); break;
            case 1: out += fmt::format("\"fact_{}\" = \"value {}\"\n", i, i); break;
            case 2: out += fmt::format("\"fact_{}\" = {}.5\n", i, i); break;
            case 3: out += fmt::format("\"fact_{}\" = [{}, {}, \"x\"]\n", i, i, i + 1); break;
            default: out += fmt::format("\"fact_{}\" = {{ a = true, b = [1, 2] }}\n", i); break;
        }
    }
    out += "\n[asset_properties.auto_generated]\n";
    for (const char* name : {"single_npc_data", "museum_set_data", "museum_item_data", "perk_data", "quests",
                             "cutscene", "festivals", "all_items"}) {
        out += fmt::format("[asset_properties.auto_generated.{}]\n", name);
        // Each of the eight tables gets facts / 8 entries, which is 375 for 3000, alternating
        // false and 0. The tripled braces print literal braces: the entry for "quests" at i=0 is
        // named `{quests}_0`.
        for (int i = 0; i < facts / 8; ++i) out += fmt::format("\"{{{}}}_{}\" = {}\n", name, i, i % 2 == 0 ? "false" : "0");
    }
    return out;
}

template <class P>
void read_records(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto r = parse_asset_properties<P>(text);
        // A text that fails to parse aborts the run, so a quick failure can never pass for a fast
        // parse.
        if (!r) std::abort();
        benchmark::DoNotOptimize(r);
    }
    // Throughput is reported over the bytes of the text, alongside its size in KiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["text_KiB"] = static_cast<double>(text.size()) / 1024.0;
}

void BM_ReadL10nRecord(benchmark::State& state) {
    // A function-local static, so the 100-language text is built once per process rather than on
    // every run of the benchmark.
    static const std::string text = l10n_text(100);
    read_records<l10n::L10nMetaData>(state, text);
}

void BM_ReadT2Record(benchmark::State& state) {
    static const std::string text = t2_text(3000);
    read_records<T2Asset>(state, text);
}

// ---- Loading ---------------------------------------------------------------------------------

constexpr int kAssets = 5000;

// The kind is chosen by i % 7. Only kind 2 (GmDataFile) writes `data_name` and `data`; every other
// kind leaves them untouched, so callers pass empty strings and test the extension afterwards.
std::string meta_of(int i, std::string& data_name, std::string& data) {
    // Each id is the hex of 0x100000 + i, so all 5,000 are unique.
    const std::string head = fmt::format("[meta_properties]\nid = \"{:x}\"\nasset_kind = ", 0x100000 + i);
    switch (i % 7) {
        case 0: return head + fmt::format("\"GmTileset\"\n\n[asset_properties]\nsize = 16\ntarget_animation = \"{:x}\"\n", i);
        case 1:
            return head + fmt::format("\"L10nTarget\"\n\n[asset_properties]\n\"menu/start\" = \"Start {}\"\n"
                                      "\"menu/quit\" = \"Quit\"\n\"menu/load\" = \"Load\"\n",
                                      i);
        case 2:
            data_name = ".json";
            data = fmt::format("{{\"item\": {}, \"tags\": [\"a\", \"b\"]}}", i);
            return head + "\"GmDataFile\"\n\n[asset_properties]\n";
        case 3: return head + "\"VelmoraRoom\"\n\n[asset_properties]\n";
        case 4:
            return head + "\"MagicEnums\"\n\n[asset_properties]\nenum_to_string = [\"Crop\", \"Fish\"]\n"
                          "enums_to_generate = [{ name = \"Crop\", path = \"crops.toml\" }]\n";
        case 5: return head + "\"L10nSourceCache\"\n\n[asset_properties]\n";
        default:
            return head + "\"L10n\"\n\n[asset_properties]\nfiddle_renames = { a = [\"b\"] }\n"
                          "[asset_properties.languages.eng]\ndisplay_name = \"English\"\ndefault_pronoun = \"they\"\n"
                          "infusion_order = \"Noun\"\nautomatic_linebreaks = true\nship = true\n"
                          "pronoun_display_order = []\npronouns = { they = { display = \"They\", macros = [] } }\n";
    }
}

struct Fixture {
    fs::path dir;
    std::string folder, archive, gml_folder, gml_archive;

    // Every file is written both into a temporary folder and into one zip builder, so the folder
    // and the archive hold the same tree. Assets are spread over 100 group folders by i % 100.
    Fixture() {
        // The process id in the name keeps concurrent runs out of each other's folders.
        dir = fs::temp_directory_path() / ("assets_bench_" + std::to_string(::getpid()));
        folder = (dir / "assets").native();
        ZipBuilder zip;
        auto put = [&](const std::string& name, const std::string& text) {
            fs::create_directories((dir / "assets" / name).parent_path());
            std::ofstream(dir / "assets" / name) << text;
            zip.add(name, text, true);
        };
        for (int i = 0; i < kAssets; ++i) {
            const std::string base = fmt::format("group{}/asset{}", i % 100, i);
            std::string data_ext, data;
            put(base + ".meta.toml", meta_of(i, data_ext, data));
            // Only the kind that set an extension gets a second file, `asset<i>.json`, beside its
            // meta.
            if (!data_ext.empty()) put(base + data_ext, data);
        }
        const auto bytes = zip.build();
        archive = (dir / "assets.zip").native();
        // The archive is written in binary mode, so its bytes reach disk unchanged.
        std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));

        // One Gml asset over 2,000 scripts in 40 folders.
        gml_folder = (dir / "scripts").native();
        ZipBuilder scripts;
        const std::string gml_meta = "[meta_properties]\nid = \"5\"\nasset_kind = \"Gml\"\n\n[asset_properties]\n";
        auto put_script = [&](const std::string& name, const std::string& text) {
            fs::create_directories((dir / "scripts" / name).parent_path());
            std::ofstream(dir / "scripts" / name) << text;
            scripts.add(name, text, true);
        };
        put_script("gml/scripts.meta.toml", gml_meta);
        // Scripts go into 40 folders by i % 40, 50 per folder, with a distinct function body each.
        for (int i = 0; i < 2000; ++i)
            put_script(fmt::format("gml/folder{}/script{}.gml", i % 40, i),
                       fmt::format("function script{}(a, b) {{\n    return a + b * {};\n}}\n", i, i));
        const auto script_bytes = scripts.build();
        gml_archive = (dir / "scripts.zip").native();
        std::ofstream(gml_archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(script_bytes.data()), static_cast<std::streamsize>(script_bytes.size()));
    }
    // The whole temporary tree, folders and both archives, is removed when the fixture is
    // destroyed. For the static instance that happens at program exit.
    ~Fixture() { fs::remove_all(dir); }
};

const Fixture& fixture() {
    // Built on the first call and shared by every loading and listing benchmark, so the 7,000
    // files are written only once.
    static Fixture f;
    return f;
}

std::unique_ptr<AssetLoader> open_source(const std::string& folder, const std::string& archive, bool zip) {
    if (!zip) return std::make_unique<FileSystemLoader>(folder);
    auto loader = ZipFileLoader::open(archive);
    // An archive that cannot be opened aborts the run rather than timing an empty source.
    if (!loader) std::abort();
    return std::make_unique<ZipFileLoader>(std::move(*loader));
}

void load_all(benchmark::State& state, bool zip) {
    const int threads = static_cast<int>(state.range(0));
    // The arena caps how many threads `load_all` may use at `state.range(0)`.
    tbb::task_arena arena(threads);
    std::unique_ptr<AssetLoader> source = open_source(fixture().folder, fixture().archive, zip);
    // Metas are read once outside the loop. The count check guarantees every run loads the same
    // 5,000 entries.
    const std::vector<MetaPathData> metas = source->load_metas();
    if (metas.size() != kAssets) std::abort();
    for (auto _ : state) {
        // Only `load_all` is timed: the registry, the database and its source are made untimed.
        state.PauseTiming();
        AssetDatabase db = source->create_database(kStartupLoadFlags);
        db.set_registry(register_game_asset_kinds());
        // Each database gets its own freshly opened loader, so no iteration reuses state left by
        // the previous one.
        db.set_loader(open_source(fixture().folder, fixture().archive, zip));
        state.ResumeTiming();
        arena.execute([&] {
            // Tilesets are the i with i % 7 == 0 among 0..4999, which is (5000 + 6) / 7 = 715. Any
            // other count means assets were lost, and the run aborts.
            if (!db.load_all(metas, kStartupLoadFlags) || db.container<GmTilesetAsset>().size() != (kAssets + 6) / 7)
                std::abort();
        });
        state.PauseTiming();
        { AssetDatabase dropped = std::move(db); }
        state.ResumeTiming();
    }
    state.counters["threads"] = threads;
    // kIsIterationInvariantRate multiplies 5,000 by the iterations and divides by the elapsed
    // time.
    state.counters["metas_per_s"] = benchmark::Counter(static_cast<double>(kAssets), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadAllFolder(benchmark::State& state) { load_all(state, false); }
void BM_LoadAllArchive(benchmark::State& state) { load_all(state, true); }

void list_scripts(benchmark::State& state, bool zip) {
    std::unique_ptr<AssetLoader> source = open_source(fixture().gml_folder, fixture().gml_archive, zip);
    const std::unique_ptr<BinaryReader> reader = source->binary_reader();
    // In the archive, paths are relative to its root; in the folder, the meta path is the absolute
    // folder path plus the same relative part.
    const MetaPath meta = *MetaPath::make(zip ? "gml/scripts.meta.toml" : fixture().gml_folder + "/gml/scripts.meta.toml");
    auto run = [&] {
        // A fresh context per call, so each listing starts without anything kept from the previous
        // one.
        DataFileContext context(*reader, meta, false);
        auto files = list_kind_files(context, kGmlSuffixes, kiln::kla::kMaxSourceFileSize);
        // Exactly the 2,000 written scripts must be found, or the run aborts.
        if (!files || files->size() != 2000) std::abort();
        benchmark::DoNotOptimize(files);
    };
    run();  // warm: the archive mapped and the folder in the page cache
    for (auto _ : state) run();
    state.counters["files_per_s"] = benchmark::Counter(2000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ListKindFilesFolder(benchmark::State& state) { list_scripts(state, false); }
void BM_ListKindFilesArchive(benchmark::State& state) { list_scripts(state, true); }

BENCHMARK(BM_ReadL10nRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadT2Record)->Unit(benchmark::kMillisecond);
// Argument: worker threads.
BENCHMARK(BM_LoadAllFolder)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time, since with two threads much of the work runs on the arena's workers and the
// calling thread's CPU time alone would miss it.
BENCHMARK(BM_LoadAllArchive)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Listing is also timed by wall clock, so time spent waiting on file and archive reads counts too.
BENCHMARK(BM_ListKindFilesFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListKindFilesArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace assets_bench
