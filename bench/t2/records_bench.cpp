// A played line's record as a script receives it: written as JSON, converted to script values and
// wrapped as {type, content}.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "t2/records/records.hpp"
#include "velmora/runner/api/t2_records.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace records_bench {

// The line carries five actions and three prompts. Prompt i leads to answer_i and requires mood
// equal to float i, so the record has nested prompt and requirement content.
t2::Line played_line() {
    t2::Line line;
    line.local = "ada/talk/init";
    line.actions = {
        t2::Action::make<t2::ActionKind::Speaker>(std::string("Ada")),
        t2::Action::make<t2::ActionKind::Portrait>(std::string("ada_happy")),
        t2::Action::make<t2::ActionKind::HeartPoints>(t2::HeartPointData{"Ada", 0.5f}),
        t2::Action::make<t2::ActionKind::Item>(t2::ItemsData{"apple", 2}),
        t2::Action::make<t2::ActionKind::Bark>(t2::BarkRequestData{std::nullopt, "hmm", t2::BubbleKind::Thought}),
    };
    std::vector<t2::Prompt> prompts;
    for (int i = 0; i < 3; ++i) {
        t2::WorldFactCheck check;
        check.name = t2::Template::literal(t2::WorldFact::string("mood"));
        check.value = t2::Template::literal(t2::WorldFact::f32(float(i)));
        std::vector<t2::Requirement> requirements;
        requirements.push_back(t2::Requirement{std::move(check)});
        // Prompt ids run from ada/talk/prompt_0 to ada/talk/prompt_2.
        prompts.push_back(t2::Prompt{"ada/talk/prompt_" + std::to_string(i),
                                     {t2::NextLine{"answer_" + std::to_string(i), std::move(requirements)}}});
    }
    line.next_line_behavior.value = std::move(prompts);
    return line;
}

// One host is shared by all iterations. Each iteration writes the state of line "init" as JSON and
// converts it into a script record, which is kept only for DoNotOptimize.
void BM_ConversationStateRecord(benchmark::State& state) {
    velmora::host::testing::HostScripts host;
    const t2::Line line = played_line();
    size_t made = 0;
    for (auto _ : state) {
        anvil::vm::Value record = velmora::runner::api::script_record(host.cx(), t2::kConversationStateRecord,
                                                                      t2::conversation_state_json("init", line));
        benchmark::DoNotOptimize(record);
        // The records become garbage, as in a game; collect between batches like the frame does.
        if (++made % 256 == 0) {
            state.PauseTiming();
            host.interpreter().collect_step();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ConversationStateRecord)->Unit(benchmark::kMicrosecond);

}  // namespace records_bench
