/*
 * Builds the LoadedProgram by moving the compiler's conversation and schedule maps into it, then
 * taking borrowed candidates that point into those maps, filing them per NPC and request kind, and
 * sorting the ranked lists. filter_candidates is the request side: it walks one filed list with
 * the requirement checker and keeps the passing candidates of the best rank.
 */
#include "t2/runtime/loaded_program.hpp"

#include <algorithm>

#include "t2/program/lookups.hpp"
#include "t2/database/requirement_check.hpp"

namespace t2 {

// Gameplay-triggered conversations sit in one unfiled list, so that kind yields null, as does an
// NPC missing from the chosen map.
const CandidateList<Conversation>* LoadedProgram::conversation_list(ConversationKind kind, std::string_view npc) const {
    const NpcCandidateLists<Conversation>* lists = nullptr;
    switch (kind) {
        case ConversationKind::Normal: lists = &normal; break;
        case ConversationKind::Gift: lists = &gift; break;
        case ConversationKind::DateAcceptance: lists = &date_acceptance; break;
        case ConversationKind::GameplayTriggered: return nullptr;
    }
    auto it = lists->find(npc);
    return it == lists->end() ? nullptr : &it->second;
}

namespace {

// The literal text of a one-part template, or null.
const std::string* literal_text(const Template& t) {
    // Only a template of exactly one part holding a text fact counts; several parts or a non-text
    // value give null.
    if (t.parts.size() != 1) return nullptr;
    const auto* value = std::get_if<WorldFact>(&t.parts.front());
    return value ? value->if_string() : nullptr;
}

// Stable, so candidates with equal keys keep the order they were filed in, and equal keys end up
// adjacent, which filter_candidates relies on.
template <class T>
void rank(NpcCandidateLists<T>& lists) {
    for (auto& [npc, list] : lists)
        std::stable_sort(list.begin(), list.end(),
                         [](const Candidate<T>& a, const Candidate<T>& b) { return a.key < b.key; });
}

// Gives every NPC of the NPC table an entry up front, so the file-under-everyone loop in
// load_program also reaches NPCs that no conversation names.
template <class T>
void new_lists(NpcCandidateLists<T>& lists, const Program& program) {
    for (const auto& [npc, record] : program.npcs.by_name) lists[npc].reserve(kNpcListCapacity);
}

}  // namespace

// Recurses into any-groups, so npc == A inside a group files the candidate under A; each matching
// member found adds one more filing.
void index_conversation(const ConversationCandidate& candidate, const Requirement& requirement,
                        NpcCandidateLists<Conversation>& lists, const Program& program, bool& filed) {
    if (const AnyRequirement* any = requirement.if_any()) {
        for (const Requirement& member : any->members) index_conversation(candidate, member, lists, program, filed);
        return;
    }
    const WorldFactCheck* check = requirement.if_check();
    // Only equality on the fact named literally "npc" pins a conversation to an NPC; other
    // comparators or names leave this requirement without effect.
    if (!check || check->comparator != Comparator::Equal) return;
    const std::string* name = literal_text(check->name);
    if (!name || *name != "npc") return;
    // Only a value of literal text resolves without facts.
    static const FactMap kNoFacts;
    std::string value;
    if (!resolve_template(check->value, kNoFacts, value)) return;
    // A literal that names no NPC files nothing here.
    const NpcId* npc = find_npc(program.npcs, value);
    if (!npc) return;
    lists[*npc].push_back(candidate);
    filed = true;
}

LoadedProgram load_program(NameMap<Conversation> conversations, NameMap<NameMap<NpcSchedule>> schedules,
                           const Program& program) {
    LoadedProgram loaded;
    new_lists(loaded.normal, program);
    new_lists(loaded.gift, program);
    new_lists(loaded.date_acceptance, program);
    new_lists(loaded.schedules, program);
    loaded.gameplay_triggered.reserve(kGameplayTriggeredCapacity);

    // Map nodes stay where they are when the map moves: candidates point into them.
    loaded.conversations = std::move(conversations);
    for (const auto& [name, conversation] : loaded.conversations) {
        const ConversationCandidate candidate = ConversationCandidate::of(name, conversation);
        NpcCandidateLists<Conversation>* target = nullptr;
        switch (conversation.kind) {
            case ConversationKind::GameplayTriggered: loaded.gameplay_triggered.push_back(candidate); continue;
            case ConversationKind::Normal: target = &loaded.normal; break;
            case ConversationKind::Gift: target = &loaded.gift; break;
            case ConversationKind::DateAcceptance: target = &loaded.date_acceptance; break;
        }
        bool filed = false;
        for (const Requirement& requirement : conversation.requirements)
            index_conversation(candidate, requirement, *target, program, filed);
        // No requirement pinned it to an NPC, so each NPC's list of this kind gets it.
        if (!filed)
            for (auto& [npc, list] : *target) list.push_back(candidate);
    }

    // As with conversations, storage moves in before candidates point into it.
    loaded.schedule_storage = std::move(schedules);
    for (const auto& [npc, by_name] : loaded.schedule_storage) {
        CandidateList<NpcSchedule>& list = loaded.schedules[npc];
        for (const auto& [name, schedule] : by_name) {
            const ScheduleCandidate candidate = ScheduleCandidate::of(name, schedule);
            loaded.schedules_by_name[name].emplace(npc, candidate);
            list.push_back(candidate);
        }
    }

    rank(loaded.normal);
    rank(loaded.gift);
    rank(loaded.schedules);
    return loaded;
}

namespace {

// Example with keys [1, 1, 2]: the first fails, the second passes and is kept with best = 1, and
// the third ranks after best, so the walk stops. If no rank-1 candidate passes, out stays empty,
// nothing breaks, and the first passing rank-2 candidate sets the rank kept.
template <class T>
void filter(std::span<const Candidate<T>> candidates, const Database& database, std::string& scratch,
            std::vector<Candidate<T>>& out) {
    out.clear();
    // front() needs a candidate, so an empty list returns here with out empty.
    if (candidates.empty()) return;
    RankKey best = candidates.front().key;
    for (const Candidate<T>& candidate : candidates) {
        if (!out.empty() && best < candidate.key) break;
        if (!requirements_pass(candidate.item->requirements, scratch, database)) continue;
        out.push_back(candidate);
        best = candidate.key;
    }
}

}  // namespace

void filter_candidates(std::span<const ConversationCandidate> candidates, const Database& database,
                       std::string& scratch, std::vector<ConversationCandidate>& out) {
    filter(candidates, database, scratch, out);
}

void filter_candidates(std::span<const ScheduleCandidate> candidates, const Database& database, std::string& scratch,
                       std::vector<ScheduleCandidate>& out) {
    filter(candidates, database, scratch, out);
}

std::vector<ConversationCandidate> filter_candidates(std::span<const ConversationCandidate> candidates,
                                                     const Database& database) {
    std::string scratch;
    std::vector<ConversationCandidate> out;
    filter(candidates, database, scratch, out);
    return out;
}

std::vector<ScheduleCandidate> filter_candidates(std::span<const ScheduleCandidate> candidates,
                                                 const Database& database) {
    std::string scratch;
    std::vector<ScheduleCandidate> out;
    filter(candidates, database, scratch, out);
    return out;
}

}  // namespace t2
