// The dialogue program set-up and the compile steps every source runs many times: building the
// program from the loader's data, a typed id found in its list, and one requirement entry.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "t2/action/stringer.hpp"
#include "t2/program/lookups.hpp"
#include "t2/program/program.hpp"
#include "t2/database/requirement.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/snippets.hpp"

namespace program_bench {

// For example, name("item", 7) gives "item_7".
std::string name(const char* prefix, size_t i) { return std::string(prefix) + "_" + std::to_string(i); }

// A game about the size the set-up is budgeted for: 200 NPCs, 500 locations, 5,000 names.
t2::ProgramInputs large_inputs() {
    t2::ProgramInputs in;
    for (size_t n = 0; n < 200; ++n) {
        t2::NpcRecord npc;
        // Each NPC n accepts npc_n_0 to npc_n_2, 600 names in all. Outfits, cycles and portraits
        // reuse the same names for every NPC.
        for (size_t i = 0; i < 3; ++i) npc.accepted_names.insert(name("npc", n) + "_" + std::to_string(i));
        for (size_t i = 0; i < 10; ++i) npc.outfits.insert(name("outfit", i));
        for (size_t i = 0; i < 20; ++i) npc.cycles.insert(name("cycle", i));
        for (size_t i = 0; i < 10; ++i) npc.portraits.insert(name("portrait", i));
        in.npc_files.emplace(name("npc", n), std::move(npc));
    }
    for (size_t c = 0; c < 20; ++c) in.cameo_files.emplace(name("cameo", c), t2::CameoData{name("Cameo", c), {}, {}, {}});
    for (size_t l = 0; l < 500; ++l) {
        t2::LocationRecord location;
        location.room_name = name("rm", l);
        // Every third location has a building named building_(l / 3), so location_0 and location_3
        // get building_0 and building_1.
        if (l % 3 == 0) location.building = name("building", l / 3);
        for (size_t p = 0; p < 5; ++p) {
            location.points.insert(name("point", p));
            // Each four consecutive locations share a zone, giving 125 zones over 2,500 keyed
            // points.
            in.zones.emplace(name("location", l) + "/" + name("point", p), name("zone", l / 4));
        }
        for (size_t p = 0; p < 3; ++p) location.prop_points.insert(name("prop_point", p));
        in.locations.emplace(name("location", l), std::move(location));
    }
    // Pairs a pointer to a NameSet member with its prefix and count, so the loop below fills all
    // nine sets the same way.
    struct Set {
        t2::NameSet t2::ProgramInputs::*set;
        const char* prefix;
        size_t count;
    };
    // The counts add up to 2,000 + 500 + 1,000 + 300 + 300 + 300 + 200 + 100 + 300 = 5,000 names.
    for (const Set& s : {Set{&t2::ProgramInputs::items, "item", 2000}, Set{&t2::ProgramInputs::recipes, "recipe", 500},
                         Set{&t2::ProgramInputs::barks, "bark", 1000}, Set{&t2::ProgramInputs::cutscenes, "cutscene", 300},
                         Set{&t2::ProgramInputs::activities, "activity", 300},
                         Set{&t2::ProgramInputs::routines, "routine", 300},
                         Set{&t2::ProgramInputs::dialogue_effects, "effect", 200},
                         Set{&t2::ProgramInputs::skills, "skill", 100}, Set{&t2::ProgramInputs::props, "prop", 300}})
        for (size_t i = 0; i < s.count; ++i) (in.*s.set).insert(name(s.prefix, i));
    // Adds 1,000 facts, fact_0 to fact_999, each starting as float 0.
    for (size_t f = 0; f < 1000; ++f) in.init_facts.emplace(name("fact", f), t2::InitFact{t2::WorldFact::f32(0), 1, {}});
    in.text_markers.markers = {"pause", "wave"};
    in.textbox_pixel_width = 240;
    in.prompt_pixel_width = 180;
    return in;
}

// The inputs are built once. Each iteration copies them with timing paused, since build_program
// takes them by move, and destroys the program while paused, so only building is timed.
void BM_BuildProgram(benchmark::State& state) {
    const t2::ProgramInputs inputs = large_inputs();
    for (auto _ : state) {
        state.PauseTiming();
        t2::ProgramInputs copy = inputs;
        state.ResumeTiming();
        t2::Program program = t2::build_program(std::move(copy));
        benchmark::DoNotOptimize(program.locations.points.size());
        state.PauseTiming();
        { t2::Program dropped = std::move(program); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildProgram)->Unit(benchmark::kMillisecond);

// An item id found among the 2,000 of the large program.
void BM_TypedIdHit(benchmark::State& state) {
    // The program is built once outside the loop, so only the lookup is timed.
    const t2::Program program = t2::build_program(large_inputs());
    const t2::SourceSpan at{1, 10, 20};
    size_t i = 0;
    // All four ids lie within item_0 to item_1999, so every lookup hits. i++ & 3 cycles through
    // them as 0, 1, 2, 3, 0 and so on.
    const std::string ids[] = {"item_1234", "item_77", "item_1999", "item_0"};
    for (auto _ : state) {
        auto id = t2::stringer::check_typed_id<t2::stringer::ItemId>(program.items, {ids[i++ & 3], at});
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_TypedIdHit);

// A typical `requires` entry, compiled with the fixture program in a conversation of an NPC. The
// tables are read ahead in batches, outside the timing.
void BM_CompileRequirement(benchmark::State& state) {
    t2::test_support::install_recording_emitter();
    const t2::Program& program = t2::test_support::shared_fixture_program();
    // The scope sets npc to alice, the value that the first entry's <npc> fact name refers to, and
    // sets $conversation_kind$ to normal.
    t2::ResolutionScope scope = t2::self_scope("alice/talk");
    scope.insert(std::string_view("$conversation_kind$"), t2::WorldFact::string("normal"));
    scope.insert(std::string_view("npc"), t2::WorldFact::string("alice"));
    // Each batch cycles through the four entries by i & 3, so 250 of each are compiled per
    // iteration.
    const char* entries[] = {
        "\"<npc>_mood\" = 3\ncomparator = \">\"",
        "season = \"summer\"\ncomparator = \">=\"",
        "quest_state = \"done\"",
        "time = \"after\"\nalice_was_last_spoken_to = \"3d\"",
    };
    // compile_requirement takes each table by move, so a fresh batch is parsed with timing paused
    // every iteration. One timed iteration is therefore 1,000 compiles.
    constexpr size_t kBatch = 1000;
    std::vector<t2::PropertyTable> tables;
    for (auto _ : state) {
        state.PauseTiming();
        tables.clear();
        for (size_t i = 0; i < kBatch; ++i) tables.push_back(t2::test_support::snippet_table(entries[i & 3], "requires"));
        state.ResumeTiming();
        for (t2::PropertyTable& table : tables) {
            auto requirement = t2::compile_requirement(std::move(table), scope, program);
            benchmark::DoNotOptimize(requirement);
        }
    }
    // Both the items count and the per-entry counter count entries (iterations × 1,000). kIsRate
    // with kInvert turns the per-entry counter into time per entry.
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
    state.counters["per_entry"] =
        benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileRequirement)->Unit(benchmark::kMillisecond);

}  // namespace program_bench
