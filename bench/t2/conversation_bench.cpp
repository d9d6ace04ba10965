// The conversation compiler on a game's worth of conversations, and the check every shown text
// goes through.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "t2/conversation/constraints.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

namespace {

// 1,000 conversations of 10 lines each: requirements, a speaker, prompts, options with
// requirements, actions, writes, markers and texts that need breaking.
std::string thousand_conversations() {
    std::string text;
    for (int c = 0; c < 1000; ++c) {
        std::string key = "talk_" + std::to_string(c);
        text += "[" + key + "]\nrefresh = \"1d\"\nrequires = [{ npc = \"alice\" }, { mood = " + std::to_string(c % 7) +
                ", comparator = \">\" }]\nwrites = [{ alice_mood = 1 }]\n"
                "local = \"Good morning! The weather is [pause] lovely today, is it not?\"\n"
                "prompts = [{ local = \"Yes\", next = \"l1\" }, { local = \"No\", next = \"l2\" }]\n";
        for (int l = 1; l < 10; ++l) {
            text += "[" + key + ".l" + std::to_string(l) + "]\n";
            if (l % 3 == 0) text += "speaker = \"bob\"\n";
            text += "local = \"Line " + std::to_string(l) +
                    " of this talk, long enough to be broken into two lines of the box.\"\n";
            if (l == 1) text += "actions = [{ gold = 5 }]\n";
            if (l + 2 < 10)
                text += "next = [{ target = \"l" + std::to_string(l + 2) +
                        "\", requires = [{ quest_state = \"done\" }] }, \"l" + std::to_string(l + 1) + "\"]\n";
            else if (l + 1 < 10)
                text += "next = \"l" + std::to_string(l + 1) + "\"\n";
        }
    }
    return text;
}

void BM_CompileThousandConversations(benchmark::State& state) {
    const t2::Program& program = t2::test_support::shared_fixture_program();
    t2::test_support::RecordingEmitter& emitter = t2::test_support::install_recording_emitter();
    const std::string text = thousand_conversations();
    for (auto _ : state) {
        state.PauseTiming();
        auto root = t2::read_source_value(text, 1);
        std::vector<t2::SourceEntry> entries = root->as_table().take_remaining();
        state.ResumeTiming();
        size_t lines = 0;
        for (t2::SourceEntry& entry : entries) {
            t2::SourceSpan span = entry.value.span();
            t2::Conversation conversation = t2::compile_conversation(
                t2::SpannedTable{span, std::move(entry.value.as_table())}, "bench/" + entry.key.text, entry.key.span,
                program);
            lines += conversation.lines.size();
        }
        benchmark::DoNotOptimize(lines);
        if (emitter.size() != 0) state.SkipWithError("the benchmark's conversations have problems");
    }
}
BENCHMARK(BM_CompileThousandConversations)->Unit(benchmark::kMillisecond);

void BM_CheckLineText200(benchmark::State& state) {
    const t2::Program& program = t2::test_support::shared_fixture_program();
    std::string text =
        "Well, [pause]good morning! The harvest festival starts tomorrow and everybody in town is busy. "
        "Would you help me carry these baskets to the square? I will [wave] pay you well, I promise.";
    text.resize(200, '.');
    for (auto _ : state) {
        auto checked = t2::check_line_text(text, program.prompt_text.constraints, program.char_widths);
        benchmark::DoNotOptimize(checked);
    }
}
BENCHMARK(BM_CheckLineText200);

}  // namespace
