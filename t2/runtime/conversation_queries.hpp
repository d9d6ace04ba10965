#pragma once
// Questions scripts and content authors ask about the loaded conversations and schedules: why one
// is or is not available to an NPC, every name, a gameplay conversation by its short name, the
// closest name to a typed query, and an NPC's ranked candidates for the log.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/facts/conversation_kind.hpp"
#include "t2/runtime/conversation.hpp"
#include "t2/runtime/loaded_program.hpp"

namespace t2 {

struct T2Runtime;

// A report, line by line, of whether the conversation (or the NPC's entry of the schedule) `name`
// exists and which of its top-level requirements pass for `npc`. The fact "npc" holds `npc` during
// the checks and is removed afterwards.
std::string why_report(T2Runtime& runtime, std::string_view npc, std::string_view name, bool is_conversation);

// The names of every conversation (or schedule) in byte order, followed by the parts after the
// last "/" of those that have one; an entry equal to the one before it is dropped.
std::vector<std::string_view> resource_names(const LoadedProgram& loaded, bool conversations);

// Two gameplay-triggered conversations share the short name asked for.
struct DuplicateShortName {};

// The full name of the gameplay-triggered conversation whose name after the last "/" is `short_name`.
anvil::Result<std::optional<std::string_view>, DuplicateShortName> exact_gameplay_conversation(
    const LoadedProgram& loaded, std::string_view short_name);

// The name that best matches `query` among an NPC's candidates of `kind` (`npc` unresolved: the
// key of the kind's lists; not used for gameplay conversations), or among every schedule name when
// no kind is given: the first name that ends with the query, else the most similar by edit
// distance, a later name winning a tie. None when there is nothing to search.
std::optional<std::string_view> fuzzy_search(const LoadedProgram& loaded, std::string_view npc, std::string_view query,
                                             std::optional<ConversationKind> kind);

// One line per candidate of the NPC's normal list ("`name`: MAX 3 (group)"), in list order; with
// `passing_only`, only what a request would choose among (the fact "npc" set during the checks
// and removed afterwards). None when the NPC table does not accept `npc`.
std::optional<std::vector<std::string>> list_conversations(T2Runtime& runtime, std::string_view npc,
                                                          bool passing_only);

}  // namespace t2
