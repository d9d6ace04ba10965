/*
 * Debugging queries over the loaded conversations and schedules. why_report explains whether a
 * named resource can be found and whether its requirements pass for an NPC. resource_names,
 * exact_gameplay_conversation and fuzzy_search list names or match a typed name against them, and
 * list_conversations formats an NPC's normal conversations. The calls that check requirements set
 * the "npc" fact for the checks and remove it afterwards, so any earlier "npc" value is gone once
 * they return.
 */
#include "t2/runtime/conversation_queries.hpp"

#include <fmt/format.h>

#include "anvil/util/edit_distance.hpp"
#include "t2/program/lookups.hpp"
#include "t2/facts/database.hpp"
#include "t2/database/requirement_check.hpp"
#include "t2/runtime/t2_runtime.hpp"

namespace t2 {

namespace {

// The part after the last slash: "a/b/c" gives "c", a name with no slash is returned whole, and a
// trailing slash gives an empty view.
std::string_view short_name(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The requirements of the resource, or why it could not be found.
struct Acquired {
    const std::vector<Requirement>* requirements = nullptr;
    std::string failure;
};

// A name can be both a schedule and a conversation; the requested kind decides which one is used.
// Schedule requirements are those of the NPC's own entry in that schedule.
Acquired acquire(const LoadedProgram& loaded, std::string_view npc, std::string_view name, bool is_conversation) {
    const auto schedule = loaded.schedules_by_name.find(name);
    const bool schedule_named = schedule != loaded.schedules_by_name.end();
    const Conversation* conversation = loaded.conversation(name);
    if (is_conversation) {
        if (conversation) return {&conversation->requirements, {}};
        if (schedule_named) return {nullptr, fmt::format("resource (`{}`) exists, is a schedule, not a conversation", name)};
    } else {
        if (schedule_named) {
            const auto entry = schedule->second.find(npc);
            if (entry != schedule->second.end()) return {&entry->second.item->requirements, {}};
            return {nullptr, fmt::format("schedule (`{}`) exists, but {} is not in it.", name, npc)};
        }
        if (conversation) return {nullptr, fmt::format("resource (`{}`) exists, is a conversation, not a schedule", name)};
    }
    // Reached only when the name is neither kind, because every other case above has already
    // returned.
    return {nullptr, fmt::format("resource (`{}`) does not exist at all", name)};
}

std::string requirement_label(const Requirement& requirement) {
    // A check is labelled by its name template, so the report shows which fact it tests.
    if (const WorldFactCheck* check = requirement.if_check()) return display_template(check->name);
    if (requirement.if_any()) return "any-requirement";
    return "empty";
}

std::string failure_reason(const Requirement& requirement, const CheckOutcome& outcome, std::string_view label) {
    switch (outcome.kind) {
        case CheckOutcomeKind::Passed: return {};
        case CheckOutcomeKind::AnyFailed: return "none of the any-requirements passed";
        case CheckOutcomeKind::NameUnresolved: return fmt::format("resolving left-hand side (`{}`)", label);
        case CheckOutcomeKind::ValueUnresolved: return fmt::format("resolving right-hand side (`{}`)", label);
        case CheckOutcomeKind::NotNumeric: return "left-hand side did not resolve to numeric";
        case CheckOutcomeKind::NotPositive: return "a `numeric_positive` was flagged, but the number was negative";
        case CheckOutcomeKind::Mismatch: {
            const WorldFactCheck* check = requirement.if_check();
            return fmt::format("`{}` vs `{}` (comparator {})", world_fact_display(outcome.actual.to_fact()),
                               world_fact_display(outcome.expected.to_fact()),
                               check ? comparator_display(check->comparator) : std::string_view("="));
        }
    }
    return {};
}

}  // namespace

// Runs every requirement, not stopping at the first failure, so the report lists each one. The
// verdict is FAILED when acquisition fails or any check fails, and the report is tab-indented and
// closed by a dashed line.
std::string why_report(T2Runtime& runtime, std::string_view npc, std::string_view name, bool is_conversation) {
    const Acquired acquired = acquire(runtime.loaded, npc, name, is_conversation);
    std::string body;
    bool ok = acquired.requirements != nullptr;
    if (acquired.requirements) {
        Database& database = runtime.database;
        database.insert(kNpcFact, WorldFact::string(std::string(npc)));
        std::string scratch;
        for (const Requirement& requirement : *acquired.requirements) {
            const std::string label = requirement_label(requirement);
            scratch.clear();
            const CheckOutcome outcome = check_requirement(requirement, scratch, database);
            body += fmt::format("\ttesting `{}`...", label);
            if (outcome.passed()) {
                body += "ok\n";
            } else {
                ok = false;
                body += "FAILED\n   ";
                body += failure_reason(requirement, outcome, label);
                body += '\n';
            }
        }
        // Removes this call's "npc", which also discards any value the fact held before.
        remove_fact(database, kNpcFact);
    }
    const std::string_view verdict = ok ? "ok" : "FAILED";
    std::string report = fmt::format("\tVerdict: {}\n---\n", verdict);
    if (acquired.requirements) {
        report += fmt::format("Acquisition: ok\n---\nRequirements: {}\n", verdict);
        report += body;
    } else {
        report += fmt::format("Acquisition: FAILED\n{}\n", acquired.failure);
    }
    report += "--------\n";
    return report;
}

// Lists every full name in map order, then the short forms of slashed names. Only adjacent repeats
// are dropped: names a/x, b/x, x give shorts x, x, collapsed to x, and the final x of names and
// the first short x meet, so the result is a/x, b/x, x.
std::vector<std::string_view> resource_names(const LoadedProgram& loaded, bool conversations) {
    std::vector<std::string_view> names;
    if (conversations) {
        for (const auto& entry : loaded.conversations) names.push_back(entry.first);
    } else {
        for (const auto& entry : loaded.schedules_by_name) names.push_back(entry.first);
    }
    std::vector<std::string_view> shorts;
    for (std::string_view name : names) {
        if (name.find('/') == std::string_view::npos) continue;
        const std::string_view part = short_name(name);
        if (shorts.empty() || shorts.back() != part) shorts.push_back(part);
    }
    std::vector<std::string_view> out;
    out.reserve(names.size() + shorts.size());
    for (const auto* list : {&names, &shorts})
        for (std::string_view name : *list)
            if (out.empty() || out.back() != name) out.push_back(name);
    return out;
}

anvil::Result<std::optional<std::string_view>, DuplicateShortName> exact_gameplay_conversation(
    const LoadedProgram& loaded, std::string_view wanted) {
    // No match gives none, and two gameplay-triggered conversations with the same short name give
    // DuplicateShortName.
    std::optional<std::string_view> found;
    for (const auto& [name, conversation] : loaded.conversations) {
        if (conversation.kind != ConversationKind::GameplayTriggered || short_name(name) != wanted) continue;
        if (found) return anvil::unexpected(DuplicateShortName{});
        found = name;
    }
    return found;
}

// With no kind the schedules are searched; otherwise it searches the kind's conversations, for the
// NPC when the kind is not gameplay-triggered. The first name ending in the query wins outright;
// failing that, the name with the highest similarity wins.
std::optional<std::string_view> fuzzy_search(const LoadedProgram& loaded, std::string_view npc, std::string_view query,
                                             std::optional<ConversationKind> kind) {
    // Reused across calls on a thread; the views it holds point into runtime.loaded, so the
    // returned name outlives the next call.
    thread_local std::vector<std::string_view> names;
    names.clear();
    if (!kind) {
        for (const auto& entry : loaded.schedules_by_name) names.push_back(entry.first);
    } else if (*kind == ConversationKind::GameplayTriggered) {
        for (const ConversationCandidate& c : loaded.gameplay_triggered) names.push_back(c.name);
    } else if (const CandidateList<Conversation>* list = loaded.conversation_list(*kind, npc)) {
        for (const ConversationCandidate& c : *list) names.push_back(c.name);
    }
    if (names.empty()) return std::nullopt;
    for (std::string_view name : names)
        if (name.ends_with(query)) return name;
    // Scores lie in [0, 1] (the distance never exceeds the longer length), so the first name is
    // always kept.
    std::string_view best = names.front();
    float best_score = 0.0f;
    for (std::string_view name : names) {
        const float score = anvil::util::similarity(query, name);
        // Using >= means that on a tie the later name wins.
        if (score >= best_score) {
            best_score = score;
            best = name;
        }
    }
    return best;
}

std::optional<std::vector<std::string>> list_conversations(T2Runtime& runtime, std::string_view npc,
                                                          bool passing_only) {
    const NpcId* id = find_npc(runtime.program.npcs, npc);
    // Only an unknown NPC gives none; a known NPC without normal conversations gives an empty
    // list.
    if (!id) return std::nullopt;
    std::vector<ConversationCandidate> kept;
    if (const CandidateList<Conversation>* list = runtime.loaded.conversation_list(ConversationKind::Normal, *id)) {
        if (passing_only) {
            // "npc" is set to the id that find_npc matched, and it is absent again after
            // filtering.
            runtime.database.insert(kNpcFact, WorldFact::string(std::string(*id)));
            kept = filter_candidates(*list, runtime.database);
            remove_fact(runtime.database, kNpcFact);
        } else {
            kept = *list;
        }
    }
    std::vector<std::string> lines;
    lines.reserve(kept.size());
    for (const ConversationCandidate& c : kept) {
        const std::string_view label = c.key.priority == Priority::Maximum    ? " MAX"
                                       : c.key.priority == Priority::Basement ? " BASEMENT"
                                                                              : "";
        // Each entry reads like "`greet`: MAX 5 (group)", or "`greet`: 5" for a candidate of
        // neither MAX nor BASEMENT priority that is not a group.
        lines.push_back(fmt::format("`{}`:{} {}{}", c.name, label, c.key.weight, c.key.is_group ? " (group)" : ""));
    }
    return lines;
}

}  // namespace t2
