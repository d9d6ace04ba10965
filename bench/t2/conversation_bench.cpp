// The conversation compiler on a game's worth of conversations, and the check every shown text
// goes through.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "t2/conversation/constraints.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/testing/conversation_content.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

namespace conversation_bench {

// The text is generated once, and each iteration parses it again with timing paused. Every entry's
// table is moved into compile_conversation and cannot be reused, so only the compiles are timed.
void BM_CompileThousandConversations(benchmark::State& state) {
    const t2::Program& program = t2::test_support::shared_fixture_program();
    t2::test_support::RecordingEmitter& emitter = t2::test_support::install_recording_emitter();
    const std::string text = t2::test_support::generated_conversations(1000);
    for (auto _ : state) {
        state.PauseTiming();
        auto root = t2::read_source_value(text, 1);
        std::vector<t2::SourceEntry> entries = root->as_table().take_remaining();
        state.ResumeTiming();
        size_t lines = 0;
        for (t2::SourceEntry& entry : entries) {
            t2::SourceSpan span = entry.value.span();
            // Each conversation is named by its key under "bench/": a key talk_3 compiles as
            // bench/talk_3.
            t2::Conversation conversation = t2::compile_conversation(
                t2::SpannedTable{span, std::move(entry.value.as_table())}, "bench/" + entry.key.text, entry.key.span,
                program);
            lines += conversation.lines.size();
        }
        benchmark::DoNotOptimize(lines);
        // The emitter is not cleared between iterations, so a problem recorded by any compile ends
        // the run with an error.
        if (emitter.size() != 0) state.SkipWithError("the benchmark's conversations have problems");
    }
}
BENCHMARK(BM_CompileThousandConversations)->Unit(benchmark::kMillisecond);

void BM_CheckLineText200(benchmark::State& state) {
    const t2::Program& program = t2::test_support::shared_fixture_program();
    std::string text =
        "Well, [pause]good morning! The harvest festival starts tomorrow and everybody in town is busy. "
        "Would you help me carry these baskets to the square? I will [wave] pay you well, I promise.";
    // The literal is 186 characters long, so resize appends 14 dots to make exactly 200.
    text.resize(200, '.');
    for (auto _ : state) {
        // The check runs against the prompt text constraints and character widths of the shared
        // fixture program. The result goes to DoNotOptimize so the call is kept.
        auto checked = t2::check_line_text(text, program.prompt_text.constraints, program.char_widths);
        benchmark::DoNotOptimize(checked);
    }
}
BENCHMARK(BM_CheckLineText200);

}  // namespace conversation_bench
