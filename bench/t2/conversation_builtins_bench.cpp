// The conversation and world-fact builtins called from scripts, through the binding, with the
// World lent: a request among 200 ranked candidates, playing a line into its record, a fuzzy
// search over 2,000 names and a fact read. Each chunk calls the builtin many times in a loop; the
// "per_call" counter is the time of one call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "t2/runtime/conversation.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "velmora/runner/api/t2.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace conversation_builtins_bench {

using velmora::world::testing::WorldScripts;

t2::Template literal(t2::WorldFact value) { return t2::Template::literal(std::move(value)); }

t2::Requirement check(std::string name, t2::WorldFact value, uint64_t weight = 1) {
    t2::WorldFactCheck c;
    c.name = literal(t2::WorldFact::string(std::move(name)));
    c.value = literal(std::move(value));
    c.priority_value = weight;
    return t2::Requirement{std::move(c)};
}

t2::Conversation conversation(std::vector<t2::Requirement> requirements, t2::Priority priority = t2::Priority::Normal,
                              t2::ConversationKind kind = t2::ConversationKind::Normal) {
    t2::Conversation c;
    c.requirements = std::move(requirements);
    c.priority = priority;
    c.kind = kind;
    c.lines["init"] = t2::Line{};
    return c;
}

// A runtime over hand-made conversations for the NPC "ada".
std::shared_ptr<t2::T2Runtime> runtime_of(t2::NameMap<t2::Conversation> conversations) {
    auto rt = std::make_shared<t2::T2Runtime>();
    rt->program.npcs.by_name["ada"] = t2::NpcRecord{};
    rt->program.npcs.names["ada"] = "ada";
    rt->program.npcs.names["Ada"] = "ada";
    rt->loaded = t2::load_program(std::move(conversations), {}, rt->program);
    rt->database.insert(std::string_view("date_time"), t2::WorldFact::i64(0));
    return rt;
}

struct Scripts {
    explicit Scripts(std::shared_ptr<t2::T2Runtime> rt) {
        if (!w.host.add_builtins(velmora::runner::api::t2::t2_builtins())) anvil::fatal("t2 builtins");
        w.world.game_data->t2_runtime = std::move(rt);
    }
    // Runs `chunk` once per iteration, collecting between iterations as the frame does.
    void measure(benchmark::State& state, std::string_view source, int calls) {
        auto chunk = w.compile(source);
        const std::string first = w.run(chunk);
        if (!first.empty()) anvil::fatal("benchmark chunk: " + first);
        for (auto _ : state) {
            benchmark::DoNotOptimize(w.run(chunk));
            state.PauseTiming();
            w.host.interpreter().collect_step();
            state.ResumeTiming();
        }
        state.counters["per_call"] =
            benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    WorldScripts w;
};

// 200 candidates of distinct rank (weights 2 to 201) whose checks all pass, and a basement: the
// request checks the best one only and returns it.
void BM_RequestConversation(benchmark::State& state) {
    t2::NameMap<t2::Conversation> conversations;
    auto rt_facts = std::vector<std::string>();
    for (int i = 0; i < 200; ++i) {
        std::string fact = "flag_" + std::to_string(i);
        conversations.emplace("ada/talk_" + std::to_string(i),
                              conversation({check("npc", t2::WorldFact::string("ada")),
                                            check(fact, t2::WorldFact::f32(1), uint64_t(i + 1))}));
        rt_facts.push_back(std::move(fact));
    }
    conversations.emplace("ada/basement", conversation({}, t2::Priority::Basement));
    auto rt = runtime_of(std::move(conversations));
    for (const std::string& fact : rt_facts) rt->database.insert(std::string_view(fact), t2::WorldFact::f32(1));
    Scripts s(rt);
    s.measure(state, R"(for (var i = 0; i < 100; i++) t2_request_conversation("Ada", 0);)", 100);
}
BENCHMARK(BM_RequestConversation)->Unit(benchmark::kMicrosecond);

// A line with three actions that leads back to itself, played into its record.
void BM_ConversationExecute(benchmark::State& state) {
    t2::NameMap<t2::Conversation> conversations;
    t2::Conversation loop = conversation({}, t2::Priority::Basement);
    t2::Line& line = loop.lines["init"];
    line.local = "ada/loop/init";
    line.actions = {
        t2::Action::make<t2::ActionKind::Speaker>(std::string("ada")),
        t2::Action::make<t2::ActionKind::Gold>(int64_t(3)),
        t2::Action::make<t2::ActionKind::Portrait>(std::string("ada_happy")),
    };
    line.next_line_behavior.value = std::vector<t2::NextLine>{t2::NextLine{"init", {}}};
    conversations.emplace("ada/loop", std::move(loop));
    auto rt = runtime_of(std::move(conversations));
    if (!t2::start_conversation(*rt, "ada", "ada/loop")) anvil::fatal("start");
    Scripts s(rt);
    s.measure(state, R"(for (var i = 0; i < 100; i++) t2_conversation_execute(50);)", 100);
}
BENCHMARK(BM_ConversationExecute)->Unit(benchmark::kMicrosecond);

// 2,000 gameplay conversations named by 30 characters; the query ends none of them, so every name
// is scored by edit distance.
void BM_FuzzySearch(benchmark::State& state) {
    t2::NameMap<t2::Conversation> conversations;
    uint64_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        for (int k = 0; k < 30; ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            name += char('a' + (seed >> 33) % 26);
        }
        conversations.emplace(std::move(name), conversation({}, t2::Priority::Normal,
                                                            t2::ConversationKind::GameplayTriggered));
    }
    Scripts s(runtime_of(std::move(conversations)));
    s.measure(state, R"(t2_fuzzy_search("ada", "the_harbour_market_at_dawn_0", 2);)", 1);
}
BENCHMARK(BM_FuzzySearch)->Unit(benchmark::kMillisecond);

// One float fact read among 1,000 facts.
void BM_ReadWorldFact(benchmark::State& state) {
    auto rt = runtime_of({});
    for (int i = 0; i < 1000; ++i)
        rt->database.insert(std::string_view("fact_" + std::to_string(i)), t2::WorldFact::f32(float(i)));
    Scripts s(rt);
    s.measure(state, R"(for (var i = 0; i < 1000; i++) t2_read_world_fact("fact_500");)", 1000);
}
BENCHMARK(BM_ReadWorldFact)->Unit(benchmark::kMicrosecond);

}  // namespace conversation_builtins_bench
