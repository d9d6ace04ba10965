#pragma once
// The compiled conversations and schedules as the runtime asks for them: stored once, filed per
// NPC and per request kind in rank order, so a request walks one NPC's list and stops at the
// first change of rank; also findable by name.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "t2/program/program.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/facts/rank_key.hpp"
#include "t2/database/requirement.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/schedule/schedule.hpp"

namespace t2 {

inline RankKey rank_key_of(const Conversation& conversation) { return conversation_rank_key(conversation); }
inline RankKey rank_key_of(const NpcSchedule& schedule) { return schedule_rank_key(schedule); }

// One entry of a candidate list: the conversation's or schedule's name and the compiled item,
// both borrowed from the loaded program, with the item's rank key. Cheap to copy.
template <class T>
struct Candidate {
    std::string_view name;
    const T* item = nullptr;
    RankKey key;

    static Candidate of(std::string_view name, const T& item) { return Candidate{name, &item, rank_key_of(item)}; }
};

using ConversationCandidate = Candidate<Conversation>;
using ScheduleCandidate = Candidate<NpcSchedule>;
template <class T>
using CandidateList = std::vector<Candidate<T>>;
// NPC name → that NPC's list; every NPC of the NPC table has an entry, possibly empty.
template <class T>
using NpcCandidateLists = NameMap<CandidateList<T>>;

// Room reserved in each list, so that building does not reallocate for ordinary content.
inline constexpr size_t kNpcListCapacity = 1000;
inline constexpr size_t kGameplayTriggeredCapacity = 50;

// Never changed after `load_program`; not copyable (its lists point into its own storage), but
// moving keeps every candidate valid.
struct LoadedProgram {
    // Every conversation of kind gameplay_triggered, in conversation-table order.
    CandidateList<Conversation> gameplay_triggered;
    // Per NPC, ascending rank key (stable).
    NpcCandidateLists<Conversation> normal;
    NpcCandidateLists<Conversation> gift;
    // Per NPC, in conversation-table order (not ranked).
    NpcCandidateLists<Conversation> date_acceptance;
    // Per NPC, ascending rank key (stable): the last one is the NPC's basement schedule.
    NpcCandidateLists<NpcSchedule> schedules;
    // The conversations by name: where they are stored.
    NameMap<Conversation> conversations;
    // Schedule name → NPC name → candidate: one name may be filed under several NPCs.
    NameMap<NameMap<ScheduleCandidate>> schedules_by_name;
    // Where the schedules are stored: NPC name → schedule name → schedule.
    NameMap<NameMap<NpcSchedule>> schedule_storage;

    LoadedProgram() = default;
    LoadedProgram(LoadedProgram&&) noexcept = default;
    LoadedProgram& operator=(LoadedProgram&&) noexcept = default;
    LoadedProgram(const LoadedProgram&) = delete;
    LoadedProgram& operator=(const LoadedProgram&) = delete;

    const Conversation* conversation(std::string_view name) const {
        auto it = conversations.find(name);
        return it == conversations.end() ? nullptr : &it->second;
    }
    // The NPC's list of a request kind (normal, gift or date_acceptance), or null when the NPC has
    // none; gameplay_triggered conversations are not filed per NPC.
    const CandidateList<Conversation>* conversation_list(ConversationKind kind, std::string_view npc) const;
    const CandidateList<NpcSchedule>* schedule_list(std::string_view npc) const {
        auto it = schedules.find(npc);
        return it == schedules.end() ? nullptr : &it->second;
    }
};

// Stores the compiler's conversations and schedules, files them and sorts the ranked lists. A
// conversation that requires npc == X (a literal X naming an NPC; inside groups too) is filed
// under X only, one without any such requirement under every NPC.
LoadedProgram load_program(NameMap<Conversation> conversations, NameMap<NameMap<NpcSchedule>> schedules,
                           const Program& program);

// Files a conversation under the NPC that one requirement names (see `load_program`); sets
// `filed` when it did.
void index_conversation(const ConversationCandidate& candidate, const Requirement& requirement,
                        NpcCandidateLists<Conversation>& lists, const Program& program, bool& filed);

// The passing candidates of the best rank: walks the list in order, checking each candidate's
// requirements, and stops at the first candidate that ranks after the last one accepted. On a
// ranked list that is every passing candidate of the first passing one's rank. `out` is cleared
// first; `scratch` is the checks' reused text. Neither allocates once they have grown.
void filter_candidates(std::span<const ConversationCandidate> candidates, const Database& database,
                       std::string& scratch, std::vector<ConversationCandidate>& out);
void filter_candidates(std::span<const ScheduleCandidate> candidates, const Database& database, std::string& scratch,
                       std::vector<ScheduleCandidate>& out);
// The same into a new list.
std::vector<ConversationCandidate> filter_candidates(std::span<const ConversationCandidate> candidates,
                                                     const Database& database);
std::vector<ScheduleCandidate> filter_candidates(std::span<const ScheduleCandidate> candidates,
                                                 const Database& database);

}  // namespace t2
