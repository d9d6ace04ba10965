// The dialogue runtime's hot and start-up paths: one requirement check, a candidate filter over a
// long list of equal rank, and loading a game-sized program.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "anvil/util/testing/allocation_counter.hpp"
#include "t2/database/requirement_check.hpp"
#include "t2/runtime/loaded_program.hpp"
#include "t2/runtime/t2_runtime.hpp"

namespace {

// For example, name("fact", 12) gives "fact_12".
std::string name(const char* prefix, size_t i) { return std::string(prefix) + "_" + std::to_string(i); }

// Wraps text as a literal string template; the checks here use it for fact names.
t2::Template literal(std::string text) { return t2::Template::literal(t2::WorldFact::string(std::move(text))); }

// fact == value, both literal.
t2::Requirement literal_check(std::string fact, t2::WorldFact value) {
    t2::WorldFactCheck check;
    check.name = literal(std::move(fact));
    check.value = t2::Template::literal(std::move(value));
    return t2::Requirement{std::move(check)};
}

// Holds 500 float facts with fact_i = i, plus two times: date_time is 1,000,000 and
// npc_3_was_last_spoken_to is 999,000, which are 1,000 apart.
t2::Database game_database() {
    t2::Database db;
    for (size_t i = 0; i < 500; ++i) db.insert(name("fact", i), t2::WorldFact::f32(float(i)));
    db.insert(std::string_view("date_time"), t2::WorldFact::i64(1000000));
    db.insert(std::string_view("npc_3_was_last_spoken_to"), t2::WorldFact::i64(999000));
    return db;
}

void BM_CheckRequirement(benchmark::State& state) {
    const t2::Database db = game_database();
    // The elapsed-time check: the heaviest single check that allocates nothing.
    t2::WorldFactCheck check;
    // The check compares against 3,600 under LessThan, with subtract_from naming date_time. The
    // two stored times are 1,000 apart.
    check.name = literal("npc_3_was_last_spoken_to");
    check.value = t2::Template::literal(t2::WorldFact::i64(3600));
    check.comparator = t2::Comparator::LessThan;
    check.subtract_from = "date_time";
    check.numeric_must_be_positive = true;
    const t2::Requirement requirement{std::move(check)};
    // scratch gets its capacity before counting starts and is only cleared inside the loop. Any
    // allocation counted across the timed calls ends the run with an error.
    std::string scratch;
    scratch.reserve(64);
    const uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) {
        scratch.clear();
        benchmark::DoNotOptimize(t2::check_requirement(requirement, scratch, db));
    }
    const uint64_t allocations = anvil::test_support::allocation_count() - before;
    state.counters["allocations"] = double(allocations);
    if (allocations != 0) state.SkipWithError("check_requirement allocated");
}
BENCHMARK(BM_CheckRequirement);

// Candidate i checks fact_(i % 500) against float i % 500 and fact_((i + 1) % 500) against the
// integer (i + 1) % 500. Candidate 499 checks fact_499 == 499 and fact_0 == 0, and the run expects
// every candidate to pass.
void BM_FilterCandidates(benchmark::State& state) {
    const t2::Database db = game_database();
    // 1,000 candidates of one rank, each with two literal checks that pass.
    std::vector<t2::Conversation> conversations(1000);
    std::vector<std::string> names;
    names.reserve(conversations.size());
    std::vector<t2::ConversationCandidate> candidates;
    for (size_t i = 0; i < conversations.size(); ++i) {
        conversations[i].requirements.push_back(literal_check(name("fact", i % 500), t2::WorldFact::f32(float(i % 500))));
        conversations[i].requirements.push_back(literal_check(name("fact", (i + 1) % 500), t2::WorldFact::i64(int64_t((i + 1) % 500))));
        names.push_back(name("conversation", i));
    }
    // Candidates are made only after names and conversations are complete, so neither vector
    // changes size once candidates are built from its elements.
    for (size_t i = 0; i < conversations.size(); ++i)
        candidates.push_back(t2::ConversationCandidate::of(names[i], conversations[i]));
    std::string scratch;
    std::vector<t2::ConversationCandidate> out;
    // A first call before counting checks that all 1,000 pass. Whatever out and scratch grow by in
    // that call falls outside the allocation count.
    t2::filter_candidates(std::span<const t2::ConversationCandidate>(candidates), db, scratch, out);
    if (out.size() != candidates.size()) state.SkipWithError("every candidate should pass");
    const uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) {
        t2::filter_candidates(std::span<const t2::ConversationCandidate>(candidates), db, scratch, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The count is only reported here; unlike in BM_CheckRequirement, allocations do not end the
    // run.
    state.counters["allocations"] = double(anvil::test_support::allocation_count() - before);
}
BENCHMARK(BM_FilterCandidates)->Unit(benchmark::kMicrosecond);

// Holds the three inputs build_t2_runtime takes, kept together so a whole game can be copied
// before each load.
struct GameContent {
    t2::Program program;
    t2::NameMap<t2::Conversation> conversations;
    t2::NameMap<t2::NameMap<t2::NpcSchedule>> schedules;
};

// 200 NPCs, each with 50 conversations that require it (and one more check) and 5 schedules;
// one basement conversation for everybody.
GameContent game_content() {
    GameContent content;
    for (size_t n = 0; n < 200; ++n) {
        const std::string npc = name("npc", n);
        content.program.npcs.by_name[npc] = t2::NpcRecord{};
        content.program.npcs.names[npc] = npc;
        // Conversation c of npc_n requires npc == npc_n and fact_c == 1. c % 10 == 0 gives
        // priority Maximum (5 per NPC) and c % 7 == 0 gives the Gift kind (8 per NPC), so talk_0
        // is both.
        for (size_t c = 0; c < 50; ++c) {
            t2::Conversation conversation;
            conversation.requirements.push_back(literal_check("npc", t2::WorldFact::string(npc)));
            conversation.requirements.push_back(literal_check(name("fact", c), t2::WorldFact::f32(1)));
            conversation.priority = c % 10 == 0 ? t2::Priority::Maximum : t2::Priority::Normal;
            conversation.kind = c % 7 == 0 ? t2::ConversationKind::Gift : t2::ConversationKind::Normal;
            conversation.lines["init"] = t2::Line{};
            content.conversations.emplace(npc + "/" + name("talk", c), std::move(conversation));
        }
        for (size_t s = 0; s < 5; ++s) {
            t2::NpcSchedule schedule;
            // Schedule 0 is a basement with no requirement; schedules 1 to 4 require fact_s == 1.
            if (s != 0) schedule.requirements.push_back(literal_check(name("fact", s), t2::WorldFact::f32(1)));
            schedule.priority = s == 0 ? t2::Priority::Basement : t2::Priority::Normal;
            // Six itinerary keys run from 21,600 to 39,600 in steps of 3,600, all with destination
            // town/square.
            for (uint64_t t = 0; t < 6; ++t) schedule.itinerary[21600 + t * 3600].destination = t2::Point{"town", "square"};
            content.schedules[npc].emplace(name("schedule", s), std::move(schedule));
        }
    }
    // This basement conversation is added to the 10,000 NPC conversations.
    t2::Conversation basement;
    basement.priority = t2::Priority::Basement;
    basement.lines["init"] = t2::Line{};
    content.conversations.emplace("basement", std::move(basement));
    return content;
}

// Each iteration copies the content with timing paused, since build_t2_runtime takes it by move,
// and destroys the runtime while paused. A failed build marks an error, but the loop goes on.
void BM_LoadProgram(benchmark::State& state) {
    const GameContent content = game_content();
    for (auto _ : state) {
        state.PauseTiming();
        GameContent copy{content.program, content.conversations, content.schedules};
        state.ResumeTiming();
        auto runtime = t2::build_t2_runtime(std::move(copy.program), std::move(copy.conversations),
                                            std::move(copy.schedules));
        if (!runtime) state.SkipWithError(runtime.error().message.c_str());
        benchmark::DoNotOptimize(runtime);
        state.PauseTiming();
        { auto drop = std::move(runtime); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadProgram)->Unit(benchmark::kMillisecond);

}  // namespace
