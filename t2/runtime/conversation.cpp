/*
 * Drives the one conversation a runtime may hold through its steps. request_conversation draws a
 * conversation name for an NPC, start_conversation puts the state at the line "init",
 * execute_conversation and select_prompt move it between AtLine, AwaitingPromptSelection and
 * Finished, and end_conversation applies the conversation's writes and hands back its actions. The
 * state holds only pointers into runtime.loaded, and every requirement check reuses a thread-local
 * scratch string and candidate vector. Each step assigns the new state only after every check has
 * passed, so a failing call leaves the state as it was.
 */
#include "t2/runtime/conversation.hpp"

#include <fmt/format.h>

#include "anvil/stdlib/random.hpp"
#include "anvil/util/fatal.hpp"
#include "t2/program/lookups.hpp"
#include "t2/facts/database.hpp"
#include "t2/database/requirement_check.hpp"
#include "t2/database/write_back.hpp"
#include "t2/runtime/t2_runtime.hpp"

namespace t2 {

namespace {

using Code = PlaybackError::Code;

// Builds an error that carries only its code; index, length and name keep their zero or empty
// defaults.
anvil::Unexpected<PlaybackError> fail(Code code) { return anvil::unexpected(PlaybackError{code}); }

// The checks' resolved names and the passing candidates, reused by every request and line.
struct Scratch {
    // Holds the text that a requirement check resolves names into; it is cleared before each
    // check.
    std::string text;
    // Filled by filter_candidates; each name is a view into the candidate list, not a copy.
    std::vector<ConversationCandidate> passing;
};

Scratch& scratch() {
    // One instance per thread, so calls on different threads never share a buffer.
    thread_local Scratch s;
    return s;
}

const LineMap::value_type& line_entry(std::string_view name, const Conversation& conversation,
                                      std::string_view line_id) {
    // A missing line is a broken compiler guarantee and stops the program rather than returning an
    // error.
    auto it = conversation.lines.find(line_id);
    // The compiler checks that every next line names a line of its conversation, and every
    // conversation has "init".
    if (it == conversation.lines.end()) anvil::fatal(fmt::format("conversation `{}` has no line `{}`", name, line_id));
    return *it;
}

const LineMap::value_type& line_entry(const ConversationState& state, std::string_view line_id) {
    return line_entry(state.name, *state.conversation, line_id);
}

}  // namespace

std::string PlaybackError::message() const {
    // A code outside the listed cases falls through to the empty string.
    switch (code) {
        case Code::NotSetUp: return "there was no conversation going";
        case Code::NeedPromptSelection: return "NeedPromptSelection";
        case Code::AlreadyFinished: return "AlreadyFinished";
        case Code::NoPassingLine:
            return "the lines slice was empty, or nothing satisfied it, so we couldn't return a line!";
        case Code::PromptNotNeeded: return "we didn't need a prompt selected";
        case Code::PromptIndex: return fmt::format("index {} given, but length is {}", index, length);
        case Code::UnknownNpc: return "bad npc_id given";
        case Code::UnknownConversation: return fmt::format("couldn't find a conversation named `{}`", name);
        case Code::NoBasementLine: return "no basement line available";
        case Code::NoDateTime: return "no date_time found!";
        case Code::DateTimeNotI64: return "it's not an i64!";
    }
    return {};
}

const NextLine* choose_next_line(std::span<const NextLine> options, std::string& text, const Database& database) {
    // Options are tried in order and the first one that passes wins, even when later ones would
    // pass too; an empty span gives null.
    for (const NextLine& option : options) {
        bool passes = true;
        for (const Requirement& requirement : option.requirements) {
            // Each requirement starts from an empty buffer, so text left by an earlier check
            // cannot leak into name resolution.
            text.clear();
            if (!check_requirement(requirement, text, database).passed()) {
                passes = false;
                break;
            }
        }
        if (passes) return &option;
    }
    return nullptr;
}

anvil::Result<PlayedLine, PlaybackError> advance_conversation(ConversationState& state, std::string& text,
                                                              const Database& database) {
    if (state.if_awaiting()) return fail(Code::NeedPromptSelection);
    const ConversationState::AtLine* at = state.if_at_line();
    if (!at) return fail(Code::AlreadyFinished);

    // The returned line is captured before the step changes, because the step is what points to
    // it.
    const auto& [line_id, line] = *at->line;
    const PlayedLine played{line_id, &line};
    const NextLineBehavior& next = line.next_line_behavior;
    // The state keeps a pointer to the line's own prompt vector; select_prompt later indexes it.
    if (const std::vector<Prompt>* prompts = next.if_prompts()) {
        state.step = ConversationState::AwaitingPromptSelection{prompts};
    } else if (const std::vector<NextLine>* options = next.if_next_lines()) {
        // Next lines are chosen with the facts as they are before this line's writes, which
        // execute_conversation applies afterwards.
        const NextLine* chosen = choose_next_line(*options, text, database);
        if (!chosen) return fail(Code::NoPassingLine);
        state.step = ConversationState::AtLine{&line_entry(state, chosen->line_id)};
    } else {
        state.step = ConversationState::Finished{};
    }
    return played;
}

std::optional<std::string_view> select_conversation(Database& database, std::string_view npc,
                                                    std::span<const ConversationCandidate> candidates,
                                                    anvil::stdlib::Rng& rng) {
    Scratch& s = scratch();
    database.insert(kNpcFact, WorldFact::string(std::string(npc)));
    // Fills s.passing with the candidates that pass while "npc" names this NPC.
    filter_candidates(candidates, database, s.text, s.passing);
    std::optional<std::string_view> chosen;
    // Draws uniformly among the passing candidates: with three of them, the index is 0, 1 or 2,
    // each with the same chance.
    if (!s.passing.empty()) chosen = s.passing[anvil::stdlib::rng_index_below(rng, s.passing.size())].name;
    // Removed whether or not a candidate was found, so "npc" is absent afterwards.
    remove_fact(database, kNpcFact);
    return chosen;
}

anvil::Result<std::string_view, PlaybackError> request_conversation(T2Runtime& runtime, std::string_view npc,
                                                                    ConversationKind kind, anvil::stdlib::Rng& rng) {
    const NpcId* id = find_npc(runtime.program.npcs, npc);
    if (!id) return fail(Code::UnknownNpc);
    std::span<const ConversationCandidate> list;
    if (kind == ConversationKind::GameplayTriggered) {
        list = runtime.loaded.gameplay_triggered;
    } else if (const CandidateList<Conversation>* own = runtime.loaded.conversation_list(kind, *id)) {
        list = *own;
    }
    // The lock stays held until the function returns, which covers the draw inside
    // select_conversation.
    auto lock = anvil::stdlib::RngLock::take(rng);
    if (!lock) anvil::fatal("double-locked the rng: RngLockError");
    // A request that finds nothing is a script error, and those change nothing: the "npc" it
    // replaced is put back then.
    std::optional<WorldFact> replaced = remove_fact(runtime.database, kNpcFact);
    std::optional<std::string_view> chosen = select_conversation(runtime.database, *id, list, rng);
    if (!chosen) {
        if (replaced) runtime.database.insert(kNpcFact, std::move(*replaced));
        return fail(Code::NoBasementLine);
    }
    return *chosen;
}

anvil::Result<std::optional<std::string_view>, PlaybackError> start_conversation(T2Runtime& runtime,
                                                                                 std::string_view npc,
                                                                                 std::string_view name) {
    const NpcId* id = find_npc(runtime.program.npcs, npc);
    if (!id) return fail(Code::UnknownNpc);
    auto found = runtime.loaded.conversations.find(name);
    // This error alone carries the name it could not find, for its message.
    if (found == runtime.loaded.conversations.end())
        return anvil::unexpected(PlaybackError{Code::UnknownConversation, 0, 0, std::string(name)});
    // Checked here so that a start that cannot record the time drops nothing.
    const WorldFact* now = runtime.database.get(kDateTimeFact);
    if (!now) return fail(Code::NoDateTime);
    if (!now->if_i64()) return fail(Code::DateTimeNotI64);

    std::optional<std::string_view> dropped;
    // The name comes from the map key in runtime.loaded, so it stays valid after the old state is
    // overwritten below without its writes or actions.
    if (runtime.active_conversation) dropped = runtime.active_conversation->name;
    runtime.active_conversation = ConversationState{
        found->first, &found->second, ConversationState::AtLine{&line_entry(found->first, found->second, "init")}};
    // The clock fact was checked just above, so a failure here means the facts changed in between.
    if (!record_spoken_to(runtime.database, *id)) anvil::fatal("the clock fact changed during a conversation start");
    return dropped;
}

anvil::Result<PlayedLine, PlaybackError> execute_conversation(T2Runtime& runtime, uint64_t now) {
    if (!runtime.active_conversation) return fail(Code::NotSetUp);
    auto played = advance_conversation(*runtime.active_conversation, scratch().text, runtime.database);
    // A failed advance returns before any writes, so the facts stay unchanged.
    if (!played) return played;
    // Uses the line recorded by advance_conversation, since the state has already moved past it.
    apply_writes(runtime.database, now, runtime.expirator, runtime.program.init_facts, played->line->writes);
    return played;
}

anvil::Result<bool, PlaybackError> select_prompt(T2Runtime& runtime, uint64_t index) {
    if (!runtime.active_conversation) return fail(Code::NotSetUp);
    ConversationState& state = *runtime.active_conversation;
    const ConversationState::AwaitingPromptSelection* awaiting = state.if_awaiting();
    if (!awaiting) return fail(Code::PromptNotNeeded);
    const std::vector<Prompt>& prompts = *awaiting->prompts;
    if (index >= prompts.size())
        return anvil::unexpected(PlaybackError{Code::PromptIndex, index, prompts.size(), {}});
    const Prompt& prompt = prompts[index];
    // A prompt with no next lines finishes the conversation at once and reports true.
    if (prompt.next_lines.empty()) {
        state.step = ConversationState::Finished{};
        return true;
    }
    // On failure the step stays AwaitingPromptSelection, so another index can be picked.
    const NextLine* chosen = choose_next_line(prompt.next_lines, scratch().text, runtime.database);
    if (!chosen) return fail(Code::NoPassingLine);
    state.step = ConversationState::AtLine{&line_entry(state, chosen->line_id)};
    return false;
}

anvil::Result<std::span<const Action>, PlaybackError> end_conversation(T2Runtime& runtime, uint64_t now) {
    if (!runtime.active_conversation) return fail(Code::NotSetUp);
    // The Conversation lives in runtime.loaded, so this reference stays valid after the state is
    // reset.
    const Conversation& conversation = *runtime.active_conversation->conversation;
    runtime.active_conversation.reset();
    apply_writes(runtime.database, now, runtime.expirator, runtime.program.init_facts, conversation.writes);
    // Runs after the writes, so "npc" ends undefined even when a write set it.
    clear_npc_fact(runtime.database);
    // The span views the loaded program's actions, so the caller gets no copy of them.
    return std::span<const Action>(conversation.actions);
}

}  // namespace t2
