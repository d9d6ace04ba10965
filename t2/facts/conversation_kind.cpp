/*
 * Parses a conversation kind from its source name.
 */
#include "t2/facts/conversation_kind.hpp"

#include <string>
#include <vector>

namespace t2 {

// The matching name's position is the kind's value: "gift" gives ConversationKind::Gift (1);
// matching is exact and case-sensitive.
anvil::Result<ConversationKind, UnexpectedVariant> parse_conversation_kind(std::string_view text) {
    for (size_t i = 0; i < kConversationKindNames.size(); ++i)
        if (kConversationKindNames[i] == text) return ConversationKind(i);
    return anvil::unexpected(UnexpectedVariant(
        "conversation_kind", std::string(text),
        std::vector<std::string>(kConversationKindNames.begin(), kConversationKindNames.end())));
}

}  // namespace t2
