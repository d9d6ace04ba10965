#pragma once
// The conversation being played, and the operations scripts drive it with: choosing a
// conversation for an NPC, starting it, playing it line by line with prompts and next-line
// choices, and ending it with its writes and actions.
//
// The state points into the loaded program (conversation, lines, prompt options), which lives as
// long as the runtime; it copies none of them. "No conversation" is an empty
// `T2Runtime::active_conversation`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/conversation/lines.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/runtime/loaded_program.hpp"

namespace anvil::stdlib {
struct Rng;
}

namespace t2 {

struct T2Runtime;

struct ConversationState {
    // The next execute plays this line (an entry of the conversation's lines: its id and line).
    struct AtLine {
        const LineMap::value_type* line = nullptr;
    };
    // The line just played offered these prompts; one must be picked before anything else plays.
    struct AwaitingPromptSelection {
        const std::vector<Prompt>* prompts = nullptr;
    };
    // The last line has been played; the conversation waits for its end.
    struct Finished {};
    using Step = std::variant<AtLine, AwaitingPromptSelection, Finished>;

    std::string_view name;  // a key of the loaded program's conversations
    const Conversation* conversation = nullptr;
    Step step;

    const AtLine* if_at_line() const { return std::get_if<AtLine>(&step); }
    const AwaitingPromptSelection* if_awaiting() const { return std::get_if<AwaitingPromptSelection>(&step); }
    bool finished() const { return std::holds_alternative<Finished>(step); }
};

// Why a playback operation did nothing. Every failure leaves the state and the facts unchanged.
struct PlaybackError {
    enum class Code : uint8_t {
        NotSetUp,              // no conversation is active
        NeedPromptSelection,   // execute while a prompt is awaited
        AlreadyFinished,       // execute after the last line
        NoPassingLine,         // no next-line option passes
        PromptNotNeeded,       // a prompt picked while none is awaited
        PromptIndex,           // a prompt index past the last prompt
        UnknownNpc,            // a name the NPC table does not accept
        UnknownConversation,   // no conversation has the name
        NoBasementLine,        // a request found no passing candidate
        NoDateTime,            // a start without the clock fact
        DateTimeNotI64,        // a start with a clock fact that is no integer
    };
    Code code;
    uint64_t index = 0;   // PromptIndex: the index given
    uint64_t length = 0;  // PromptIndex: the number of prompts
    std::string name;     // UnknownConversation: the name given

    // The text scripts see.
    std::string message() const;
};

// The first option whose requirements all pass (checked in order, stopping at the first that
// fails); an option without requirements passes. Null when none does.
const NextLine* choose_next_line(std::span<const NextLine> options, std::string& scratch, const Database& database);

// A line that was played: its id (the conversation's own key) and the line.
struct PlayedLine {
    std::string_view line_id;
    const Line* line = nullptr;
};

// Moves the conversation on by one line: at a line, returns it and moves to what follows it (the
// prompts, the first passing next line, or the end). Waiting for a prompt fails with
// NeedPromptSelection, a finished conversation with AlreadyFinished, a line none of whose next
// lines passes with NoPassingLine; the state is unchanged then.
anvil::Result<PlayedLine, PlaybackError> advance_conversation(ConversationState& state, std::string& scratch,
                                                              const Database& database);

// Sets the fact "npc" to `npc`, takes the passing candidates of the best rank and draws one of
// them uniformly with `rng` (whose lock the caller holds), then removes "npc" (absent afterwards,
// whatever it held). None when no candidate passes.
std::optional<std::string_view> select_conversation(Database& database, std::string_view npc,
                                                    std::span<const ConversationCandidate> candidates,
                                                    anvil::stdlib::Rng& rng);

// The bodies of the playback builtins. `kind` is a request kind's code, 0 to 3.

// The name of a conversation of `kind` for the NPC, drawn from the standard generator `rng`; its
// lock is taken for the draw, and finding it held is a broken invariant. The state is not read.
// Afterwards "npc" is absent; a request that finds no conversation leaves the facts as they were.
anvil::Result<std::string_view, PlaybackError> request_conversation(T2Runtime& runtime, std::string_view npc,
                                                                    ConversationKind kind, anvil::stdlib::Rng& rng);

// Starts the named conversation at its line "init" and records that the NPC was spoken to. The
// NPC, the name and the clock are checked before anything changes; a conversation that was
// running is dropped without its writes or actions, and its name is returned for the caller to
// report.
anvil::Result<std::optional<std::string_view>, PlaybackError> start_conversation(T2Runtime& runtime,
                                                                                 std::string_view npc,
                                                                                 std::string_view name);

// Plays the current line: chooses what follows with the facts as they were, then applies the
// line's writes at game time `now`.
anvil::Result<PlayedLine, PlaybackError> execute_conversation(T2Runtime& runtime, uint64_t now);

// Picks prompt `index`: true when that ends the conversation (the prompt leads nowhere), false when
// the chosen line is current. Applies no writes.
anvil::Result<bool, PlaybackError> select_prompt(T2Runtime& runtime, uint64_t index);

// Ends the conversation from any of its states: applies its writes at `now`, sets "npc" to
// undefined and returns its actions.
anvil::Result<std::span<const Action>, PlaybackError> end_conversation(T2Runtime& runtime, uint64_t now);

}  // namespace t2
