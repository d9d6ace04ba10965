// The cost of a text lookup from a script (`local_get` of a plain key, and of a 150-character text
// with three macro groups, each in a script loop with the World lent; the empty loop apart) and of
// building the source string table from 10,000 tunable strings and 5,000 dialogue lines.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/script_loop.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/localizer/localizer.hpp"
#include "velmora/runner/api/local.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/schlep/schlep.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"

namespace kla = kiln::kla;
using velmora::host::testing::HostScripts;

namespace {

// Matches the loop bound written into the script text in run_loop, and is passed to
// time_script_runs alongside the runs.
constexpr int kLoop = 100000;

// 150 characters, three groups for he, she and they.
constexpr std::string_view kMacroText =
    "When <he>he</he><she>she</she><they>they</they> came back to the valley, the river had already "
    "risen past the old mill and <they>their</they> boat was gone.";

// A world with an empty asset database and one language, English, whose only pronoun is "they";
// its source table holds 20,000 plain menu keys and the macro text, so the plain-key lookup
// searches among 20,001 entries.
std::unique_ptr<velmora::world::World> bench_world() {
    kla::AssetDatabase db("", 0);
    db.set_registry(velmora::assets::register_game_asset_kinds());
    auto w = std::make_unique<velmora::world::World>(std::move(db));
    auto meta = std::make_shared<velmora::assets::L10nData>();
    velmora::assets::l10n::Language eng;
    eng.display_name = "English";
    eng.default_pronoun = "they";
    eng.pronouns.entries = {{"they", {"They", {"they"}}}};
    meta->languages.entries = {{"eng", eng}};
    auto loc = velmora::localizer::Localizer::from_metadata(meta, {}, "bench");
    // Aborts if the localizer cannot be built from this metadata.
    if (!loc) std::abort();
    velmora::localizer::TextTable table;
    for (int i = 0; i < 20000; ++i) table.emplace("menu/item_" + std::to_string(i), "Item " + std::to_string(i));
    table.emplace("story/valley", std::string(kMacroText));
    // The table is filled before being moved in; the localizer is then moved into the world's game
    // data.
    loc->set_source_table(std::move(table));
    w->game_data->localizer = std::move(*loc);
    return w;
}

void run_loop(benchmark::State& state, const std::string& body) {
    HostScripts host;
    host.interpreter().arena().set_stress(false);
    (void)host.add_builtins(velmora::runner::api::local::local_builtins());
    // The world is created once per benchmark and reused by every run.
    auto world = bench_world();
    // The body becomes the loop's statement: "s += 1" gives "var s = 0; for (var i = 0; i <
    // 100000; i++) s += 1;".
    auto chunk = velmora::bench::compile_loop(state, host, "var s = 0; for (var i = 0; i < 100000; i++) " + body + ";");
    // Nothing is timed if the script fails to compile.
    if (!chunk) return;
    velmora::bench::time_script_runs(state, kLoop, [&] {
        // The World is lent for each run, so the builtins called from the script can reach it
        // during that run.
        return velmora::host::lend<velmora::world::World>(host.cx(), *world, [&] { return host.run(*chunk); });
    });
}

// The bare loop, as a baseline for the two lookups below.
void BM_EmptyLoop(benchmark::State& state) { run_loop(state, "s += 1"); }
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

void BM_LocalGetPlainKey(benchmark::State& state) { run_loop(state, R"(s = local_get("menu/item_1234"))"); }
BENCHMARK(BM_LocalGetPlainKey)->Unit(benchmark::kMillisecond);

void BM_LocalGetThreeMacroGroups(benchmark::State& state) { run_loop(state, R"(s = local_get("story/valley"))"); }
BENCHMARK(BM_LocalGetThreeMacroGroups)->Unit(benchmark::kMillisecond);

// 10,000 tunable strings in 100 files (two reached per item), 5,000 dialogue lines in 500
// conversations, one of ten lines with two prompts.
void BM_SchlepBuild(benchmark::State& state) {
    using velmora::fiddle::FiddleValues;
    using velmora::fiddle::JsonValue;
    std::vector<FiddleValues::Entry> entries;
    // 100 files of 50 items, each with a name and a description, give 10,000 strings; the integer
    // price is not one of them.
    for (int f = 0; f < 100; ++f) {
        JsonValue::Object items;
        for (int i = 0; i < 50; ++i) {
            items.emplace_back("item_" + std::to_string(i),
                               JsonValue::object({{"name", JsonValue::string("Name " + std::to_string(i))},
                                                  {"desc", JsonValue::string("A description of the item.")},
                                                  {"price", JsonValue::integer(i)}}));
        }
        entries.push_back({"items/file_" + std::to_string(f), JsonValue::object(std::move(items))});
    }
    // Kept unchanged; each iteration works on a copy.
    const FiddleValues pristine(std::move(entries));
    velmora::schlep::ConversationTable conversations;
    for (int c = 0; c < 500; ++c) {
        // c / 10 gives 50 NPCs with ten conversations each: conversation 23 is npc_2/talk_23.
        auto& conversation = conversations["npc_" + std::to_string(c / 10) + "/talk_" + std::to_string(c)];
        for (int l = 0; l < 10; ++l) {
            t2::Line line;
            line.local = "A line of dialogue, long enough to be a real one.";
            // Only the first line of each conversation gets the two prompts.
            if (l == 0) line.next_line_behavior.value = std::vector<t2::Prompt>{{"Yes.", {}}, {"No.", {}}};
            conversation.lines["line_" + std::to_string(l)] = std::move(line);
        }
    }
    const std::vector<velmora::schlep::RenamePair> renames = {{"items", "*/name"}, {"items", "*/desc"}};
    size_t keys = 0;
    for (auto _ : state) {
        // The inputs are copied with the timer paused, so each build starts from the same data and
        // the copy is not measured.
        state.PauseTiming();
        FiddleValues values = pristine;
        auto dialogue = conversations;
        state.ResumeTiming();
        auto table = velmora::schlep::build(values, dialogue, renames);
        if (!table) std::abort();
        keys = table->size();
        // The inputs and the table are destroyed inside the paused block, so freeing them stays
        // out of the timing.
        state.PauseTiming();
        { auto drop_values = std::move(values); auto drop_dialogue = std::move(dialogue); auto drop = std::move(*table); }
        state.ResumeTiming();
    }
    // Key count of the last build; every build gets the same inputs.
    state.counters["keys"] = double(keys);
}
BENCHMARK(BM_SchlepBuild)->Unit(benchmark::kMillisecond);

}  // namespace
