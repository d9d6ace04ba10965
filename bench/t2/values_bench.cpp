// The dialogue value model: the expiration queue (inserting and expiring many entries, writing
// and reading its saved text), duration texts and writing templates as fact names.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "t2/facts/date_time.hpp"
#include "t2/facts/template_string.hpp"
#include "t2/database/expirator.hpp"

namespace values_bench {

using t2::Action;
using t2::ActionKind;

// The n-th of a mix like a running game's: timed write-backs of friendship facts and delayed
// arrival actions of schedules.
t2::Expiration entry(uint64_t n) {
    switch (n % 4) {
        case 0: return t2::ExpirationWriteBack{"alice_friend", t2::WorldFact::f32(1.5f), t2::WriteOperator::Subtract};
        case 1: return t2::ExpirationWriteBack{"met_bob", t2::WorldFact::undefined(), t2::WriteOperator::Set};
        case 2: return Action::make<ActionKind::Bark>(t2::BarkRequestData{"carol", "hello", t2::BubbleKind::Speech});
        default: return Action::make<ActionKind::Animation>(t2::AnimationData{"dave", "wave"});
    }
}

t2::Expirator queue_of(uint64_t count) {
    t2::Expirator queue;
    for (uint64_t i = 0; i < count; ++i) t2::expirator_insert(queue, (i * 7919) % 100000, entry(i));
    return queue;
}

// Inserting 10^5 entries at scattered due times and expiring them all in ten steps. The queue
// lives as long as the game, so its storage is warm after the first round.
void BM_InsertAndExpire100k(benchmark::State& state) {
    t2::Expirator queue;
    t2::FactMap facts;
    std::vector<Action> due;
    for (auto _ : state) {
        t2::expirator_clear(queue);
        for (uint64_t i = 0; i < 100000; ++i) t2::expirator_insert(queue, (i * 7919) % 100000, entry(i));
        size_t actions = 0;
        for (uint64_t now = 10000; now <= 100000; now += 10000) {
            due.clear();
            t2::expire_due(queue, now, facts, due);
            actions += due.size();
        }
        benchmark::DoNotOptimize(actions);
    }
}
BENCHMARK(BM_InsertAndExpire100k)->Unit(benchmark::kMillisecond);

void BM_WriteExpiratorText10k(benchmark::State& state) {
    t2::Expirator queue = queue_of(10000);
    std::string text;
    for (auto _ : state) {
        text.clear();
        t2::serialize_expirator(text, queue);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WriteExpiratorText10k)->Unit(benchmark::kMillisecond);

void BM_ReadExpiratorText10k(benchmark::State& state) {
    const std::string text = t2::serialize_expirator(queue_of(10000));
    for (auto _ : state) {
        auto queue = t2::expirator_from_json(text);
        benchmark::DoNotOptimize(queue);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadExpiratorText10k)->Unit(benchmark::kMillisecond);

void BM_ParseDateTime(benchmark::State& state) {
    const std::string text = "1d 12h";
    for (auto _ : state) {
        auto seconds = t2::parse_date_time(text);
        benchmark::DoNotOptimize(seconds);
    }
}
BENCHMARK(BM_ParseDateTime);

void BM_ParseDayTime(benchmark::State& state) {
    const std::string text = "7:05pm";
    for (auto _ : state) {
        auto seconds = t2::parse_day_time(text);
        benchmark::DoNotOptimize(seconds);
    }
}
BENCHMARK(BM_ParseDayTime);

// "<npc>_likes_<item>" written as a fact name into a warm buffer.
void BM_FormatTemplateThreeParts(benchmark::State& state) {
    t2::Template name = *t2::parse_template("<npc>_likes_<item>");
    t2::FactMap facts;
    for (int i = 0; i < 200; ++i) facts.insert(std::string_view("fact_" + std::to_string(i)), t2::WorldFact::i64(i));
    facts.insert(std::string_view("npc"), t2::WorldFact::string("alice"));
    facts.insert(std::string_view("item"), t2::WorldFact::string("apple_pie"));
    std::string out;
    out.reserve(64);
    for (auto _ : state) {
        out.clear();
        bool flagged = t2::format_template(name, facts, out);
        benchmark::DoNotOptimize(flagged);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FormatTemplateThreeParts);

}  // namespace values_bench
