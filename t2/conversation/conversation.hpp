#pragma once
// A compiled conversation: when it may be chosen (requirements, priority, kind, refresh), what it
// writes and does when it ends, who speaks in it, and its lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "t2/action/action.hpp"
#include "t2/facts/conversation_kind.hpp"
#include "t2/conversation/lines.hpp"
#include "t2/facts/rank_key.hpp"
#include "t2/database/requirement.hpp"
#include "t2/database/write.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

struct Program;

struct Conversation {
    std::vector<Requirement> requirements;  // the refresh check first, when refresh is tracked
    std::vector<Write> writes;          // the refresh write first, when refresh is tracked
    std::vector<Action> actions;        // the derived `spoke_to` actions first
    std::vector<std::string> speakers;  // every line speaker, in byte order, once each
    LineMap lines;
    bool is_group = false;
    bool can_talk_after = false;
    Priority priority = Priority::Normal;
    ConversationKind kind = ConversationKind::Normal;
};

// Compiles one conversation table, named "source name/key", recording every problem at once; the
// conversation is always produced, with defaults in place of what failed.
Conversation compile_conversation(SpannedTable table, std::string_view name, SourceSpan key_span,
                                  const Program& program);

// The conversation's place among candidates: its priority, the summed weight of its requirements
// (saturating) and whether it is a group conversation.
RankKey conversation_rank_key(const Conversation& conversation);

// Passes speakers on from `line_id` along every `next` and prompt option, depth first: a line
// without a speaker takes the current one; a line that already took another one is reported as
// `DiamondSpeakerProblem` at `key_span`. A branch stops at a line already on its path; each line
// is walked once per speaker it is reached with.
void propagate_speakers(std::optional<std::string> speaker, std::string_view line_id, LineMap& lines,
                        SourceSpan key_span);

}  // namespace t2
