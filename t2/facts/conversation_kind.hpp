#pragma once
// What a conversation is for: an ordinary talk, the answer to a gift, one the game starts itself,
// or the answer to a date. Requirements read it from the scope's "$conversation_kind$" fact.

#include <array>
#include <cstdint>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/diagnostics/errors.hpp"

namespace t2 {

// In this order: the index is the kind's code.
enum class ConversationKind : uint8_t { Normal = 0, Gift = 1, GameplayTriggered = 2, DateAcceptance = 3 };

// "normal", "gift", "gameplay_triggered", "date_acceptance": the names sources write.
inline constexpr std::array<std::string_view, 4> kConversationKindNames = {"normal", "gift", "gameplay_triggered",
                                                                         "date_acceptance"};

inline std::string_view conversation_kind_name(ConversationKind kind) { return kConversationKindNames[size_t(kind)]; }

// Exactly one of the four names; anything else is `UnexpectedVariant` of kind "conversation_kind".
anvil::Result<ConversationKind, UnexpectedVariant> parse_conversation_kind(std::string_view text);

}  // namespace t2
