// The dialogue folder end to end as start-up compiles it: a synthetic game of 1,000 conversations
// in 50 files and 100 schedule files over 50 NPCs with about 8 items each, read, compiled and
// checked with the errors-only emitter.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "t2/compiler/compile_folder.hpp"
#include "t2/testing/conversation_content.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

namespace folder_bench {

// These give 50 × 20 = 1,000 conversations and 100 × 4 = 400 NPC schedules. With 50 NPCs, each NPC
// appears in 8 schedule files, and 20 locations × 10 points give 200 possible destinations.
constexpr int kConversationFiles = 50;
constexpr int kConversationsPerFile = 20;
constexpr int kScheduleFiles = 100;
constexpr int kNpcs = 50;
constexpr int kNpcsPerSchedule = 4;
constexpr int kLocations = 20;
constexpr int kPointsPerLocation = 10;

std::string npc_name(int i) { return "npc_" + std::to_string(i); }

// Starts from the fixture inputs and adds every NPC under its own name, with tags set to 1 and the
// cycle "wave", which schedule_file uses as its arrival animation.
t2::ProgramInputs game_inputs() {
    t2::ProgramInputs in = t2::test_support::fixture_program_inputs();
    for (int n = 0; n < kNpcs; ++n) {
        t2::NpcRecord npc;
        npc.accepted_names.insert(npc_name(n));
        npc.tags = 1;
        npc.cycles.insert("wave");
        in.npc_files.emplace(npc_name(n), std::move(npc));
    }
    for (int l = 0; l < kLocations; ++l) {
        const std::string id = "loc_" + std::to_string(l);
        t2::LocationRecord location;
        location.room_name = "rm_" + id;
        // Locations cycle by l % 4: remainder 0 is outdoor and remainder 1 gets a building, so
        // loc_5 is indoor in building_5.
        if (l % 4 == 1) location.building = "building_" + std::to_string(l);
        location.outdoor = l % 4 == 0;
        for (int p = 0; p < kPointsPerLocation; ++p) {
            const std::string point = "p" + std::to_string(p);
            location.points.insert(point);
            // Points map to zones in threes: loc_5/p7 is in loc_5/zone_2, and p9 alone is in
            // zone_3.
            in.zones.emplace(id + "/" + point, id + "/zone_" + std::to_string(p / 3));
        }
        in.locations.emplace(id, std::move(location));
    }
    return in;
}

// One day plan for four NPCs, eight stops each across the locations.
std::string schedule_file(int file) {
    static const char* kTimes[] = {"6am", "8am", "10am", "\"12:00pm\"", "2pm", "4pm", "7pm", "10pm"};
    std::string text;
    // File 0 has no requirement, while file 11 requires mood >= 2 (11 % 9). Files 1, 11, 21 and so
    // on also get priority max.
    if (file != 0) text += "requires = [{ mood = " + std::to_string(file % 9) + ", comparator = \">=\" }]\n";
    if (file % 10 == 1) text += "priority = \"max\"\n";
    text += "start_writes = [{ quest_state = \"started\" }]\n";
    for (int k = 0; k < kNpcsPerSchedule; ++k) {
        // NPC slots run on consecutively and wrap at 50, so file 12 covers npc_48, npc_49, npc_0
        // and npc_1.
        const int npc = (file * kNpcsPerSchedule + k) % kNpcs;
        text += "\n[" + npc_name(npc) + "]\n";
        for (int item = 0; item < 8; ++item) {
            // Destinations vary with file, NPC and item: file 2, npc_8, item 3 goes to loc_13/p1.
            const int location = (file + npc + item) % kLocations;
            const std::string destination = "loc_" + std::to_string(location) + "/p" + std::to_string((npc + item) % kPointsPerLocation);
            text += std::string(kTimes[item]) + " = ";
            // Items 1, 4 and 7 use the table form with arrival actions and departure writes; the
            // others are a plain destination string.
            if (item % 3 == 1)
                text += "{ destination = \"" + destination +
                        "\", on_arrival_actions = [{ animation = \"wave\" }], "
                        "on_departure_writes = [{ mood = 1, operator = \"+\" }] }\n";
            else
                text += "\"" + destination + "\"\n";
        }
    }
    return text;
}

// Conversation files end in .c.toml and schedule files in .s.toml, all under the dialogue folder.
std::vector<t2::DialogueSource> game_files() {
    std::vector<t2::DialogueSource> files;
    for (int f = 0; f < kConversationFiles; ++f)
        files.push_back({"dialogue/talk/file_" + std::to_string(f) + ".c.toml",
                         t2::test_support::generated_conversations(kConversationsPerFile, f)});
    for (int f = 0; f < kScheduleFiles; ++f)
        files.push_back({"dialogue/schedules/day_" + std::to_string(f) + ".s.toml", schedule_file(f)});
    return files;
}

// Files and inputs are copied with timing paused each iteration, because compile_folder takes both
// by move. The error emitter slot is reset and captured is cleared in the same paused stretch.
void BM_CompileGameFolder(benchmark::State& state) {
    const std::vector<t2::DialogueSource> files = game_files();
    const t2::ProgramInputs inputs = game_inputs();
    size_t bytes = 0;
    for (const t2::DialogueSource& file : files) bytes += file.text.size();
    std::string captured;
    size_t conversations = 0, schedules = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t2::test_support::reset_error_emitter_slot();
        std::vector<t2::DialogueSource> copy = files;
        t2::ProgramInputs in = inputs;
        captured.clear();
        state.ResumeTiming();
        auto compiled = t2::compile_folder("dialogue", std::move(copy), std::move(in), {&captured});
        state.PauseTiming();
        if (!compiled) {
            // On failure, the error and at most 2,000 characters of captured output are reported,
            // and the loop stops.
            state.SkipWithError((compiled.error() + "\n" + captured.substr(0, 2000)).c_str());
            break;
        }
        conversations = compiled->dialogue.conversations.size();
        schedules = 0;
        for (const auto& [npc, by_name] : compiled->dialogue.schedules) schedules += by_name.size();
        { auto drop = std::move(compiled); }
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["files"] = double(files.size());
    state.counters["source_KiB"] = double(bytes) / 1024.0;
    state.counters["conversations"] = double(conversations);
    state.counters["npc_schedules"] = double(schedules);
    // An iteration-invariant rate of files.size(), inverted, reports the time per file.
    state.counters["per_file_ms"] =
        benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // ru_maxrss is treated as a count of KiB, the unit Linux reports it in, so dividing by 1024
    // gives MiB.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CompileGameFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace folder_bench
