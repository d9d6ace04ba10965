// The dialogue compiler's spine: reading a large source, rendering many diagnostics, and finding
// a suggestion among many names.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "t2/compiler/file_handler.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/source/property_access.hpp"
#include "t2/diagnostics/terminal_emitter.hpp"
#include "t2/testing/emitter_testing.hpp"

namespace spine_bench {

// About `bytes` of conversation source as writers keep it: tables of lines with texts,
// requirements, writes and next-line options.
std::string dialogue_source(size_t bytes) {
    std::string text;
    // Each pass appends one group of three tables (`talk_n`, `talk_n.second`, `talk_n.third`), and
    // the size is checked only between groups, so the result is at least `bytes` long and may run
    // past it by up to one group; for `bytes` of 0 it is empty.
    for (int i = 0; text.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        text += "[talk_" + n + "]\n";
        // The friendship fact and the `line_a_`/`line_b_` texts carry the group number, so the
        // names differ from group to group rather than repeating.
        text += "requires = [{ world_fact = \"season\", value = \"spring\" }, { world_fact = \"friendship_" + n +
                "\", value = 3, comparator = \">=\" }]\n";
        text += "priority = \"normal\"\nkind = \"gift\"\n";
        text += "local = \"Good morning! The bakery opens at 6am, and the bread is still warm.\"\n";
        text += "next = [\"second\", { line = \"third\", requires = [{ world_fact = \"rain\", value = true }] }]\n\n";
        text += "[talk_" + n + ".second]\nspeaker = \"alice\"\nlocal = [\"line_a_" + n + "\", \"line_b_" + n + "\"]\n";
        text += "writes = [\n    { world_fact = \"met_alice\", value = 1.5, expires = \"2d\" },\n]\n\n";
        text += "[talk_" + n + ".third]\n# a comment about the third line\nspeaker = 'bob'\n";
        text += "prompts = [\n  { local = \"yes\", next = \"second\" },\n  { local = \"no\" },\n]\n\n";
    }
    return text;
}

// Reading only: the tree is freed outside the timed part.
void BM_ReadSourceValue(benchmark::State& state) {
    // 1 << 20 is 1,048,576 bytes of source, built once outside the timed loop.
    const std::string text = dialogue_source(1 << 20);
    for (auto _ : state) {
        auto read = t2::read_source_value(text, 1);
        if (!read) state.SkipWithError(read.error().message.c_str());
        benchmark::DoNotOptimize(read);
        // Moving the tree into a scoped local destroys it while timing is paused; otherwise `read`
        // would be destroyed at the end of the iteration, inside the timed part.
        state.PauseTiming();
        { auto dropped = std::move(read); }
        state.ResumeTiming();
    }
    // Throughput counts source bytes: iterations times the text's length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSourceValue)->Unit(benchmark::kMillisecond);

// Reading and freeing the tree, as a compile does once per file.
void BM_ReadAndFreeSourceValue(benchmark::State& state) {
    const std::string text = dialogue_source(1 << 20);
    for (auto _ : state) {
        // Here `read` goes out of scope at the end of each iteration while timed, so freeing is
        // measured along with reading.
        auto read = t2::read_source_value(text, 1);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAndFreeSourceValue)->Unit(benchmark::kMillisecond);

// Records 1,000 diagnostics over one file (some over several lines, all with notes) and renders
// them into a string.
void BM_Render1000Diagnostics(benchmark::State& state) {
    const std::string text = dialogue_source(600000);
    t2::FileHandler files;
    files.open_source_file("npcs/alice.c.toml", text);
    // The dereference relies on the file having just been opened under this same path.
    const t2::FileId id = *files.id_of("npcs/alice.c.toml");
    std::vector<t2::SourceSpan> spans;
    // Each match yields two spans: the `writes` array up to and including the first `]` after it,
    // and the next quoted `"alice"` (7 bytes with its quotes). Spans are pushed in pairs from
    // zero, so the count reaches exactly 1000, with array spans at even indices and name spans at
    // odd ones.
    for (size_t at = text.find("writes = ["); at != std::string::npos && spans.size() < 1000;
         at = text.find("writes = [", at + 1)) {
        spans.push_back({id, at, text.find(']', at) + 1});
        size_t speaker = text.find("\"alice\"", at);
        spans.push_back({id, speaker, speaker + 7});
    }
    if (spans.size() < 1000) state.SkipWithError("too few spans in the source");
    spans.resize(1000);
    std::string out;
    // The slot is reset before installing the emitter here and again at the end, so this benchmark
    // neither inherits nor leaves behind an installed emitter.
    t2::test_support::reset_error_emitter_slot();
    auto emitter = std::make_unique<t2::TerminalEmitter>(true, false, &out);
    // The raw pointer is taken before ownership moves into the slot, so `emit` can still be called
    // on it.
    t2::TerminalEmitter* raw = emitter.get();
    (void)t2::set_error_emitter(std::move(emitter));
    // "alice" is not among these names, so each variant error has a near but unequal candidate
    // list.
    std::vector<std::string> speakers = {"alicia", "bob", "carol", "dave"};
    for (auto _ : state) {
        // Clearing `out` makes each iteration render into an empty string, so `bytes_out` measures
        // one pass.
        out.clear();
        for (size_t i = 0; i < spans.size(); ++i) {
            // Even indices are the multi-line array spans, reported as unexpected properties; odd
            // indices are the name spans, reported as unknown variants.
            if (i % 2 == 0) t2::report<t2::UnexpectedProperty>(spans[i], "writes");
            else t2::report<t2::UnexpectedVariant>(spans[i], "speaker_id", "alice", speakers);
        }
        auto count = raw->emit(files);
        benchmark::DoNotOptimize(count);
    }
    // This is the size of the last iteration's rendering.
    state.counters["bytes_out"] = static_cast<double>(out.size());
    t2::test_support::reset_error_emitter_slot();
}
BENCHMARK(BM_Render1000Diagnostics)->Unit(benchmark::kMillisecond);

std::vector<std::string> candidate_names(size_t n) {
    std::vector<std::string> names;
    // Because 7919 shares no factor with 100000, i × 7919 mod 100000 differs for every i below
    // 100000, so all 1000 names are distinct; for example, i = 2 gives `npc_15838_villager`.
    for (size_t i = 0; i < n; ++i) names.push_back("npc_" + std::to_string(i * 7919 % 100000) + "_villager");
    return names;
}

void BM_SuggestionAmong1000(benchmark::State& state) {
    const std::vector<std::string> names = candidate_names(1000);
    for (auto _ : state) {
        // The query drops one `l` from `villager`.
        auto help = t2::suggestion("npc_4242_vilager", names);
        benchmark::DoNotOptimize(help);
    }
}
BENCHMARK(BM_SuggestionAmong1000)->Unit(benchmark::kMicrosecond);

// The whole note set of an unknown name: the suggestion and the list sorted by distance.
void BM_UnexpectedVariantNotesAmong1000(benchmark::State& state) {
    t2::UnexpectedVariant error("npc_id", "npc_4242_vilager", candidate_names(1000), 5);
    for (auto _ : state) {
        // The notes are rebuilt on every call, so each iteration pays for the suggestion and the
        // sort again.
        auto notes = error.notes();
        benchmark::DoNotOptimize(notes);
    }
}
BENCHMARK(BM_UnexpectedVariantNotesAmong1000)->Unit(benchmark::kMicrosecond);

}  // namespace spine_bench
