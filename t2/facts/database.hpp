#pragma once
// The runtime's world-fact database: the facts requirements read and writes change. It is a
// `FactMap`; these are the operations the conversation and schedule runtime perform on it by name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/facts/world_fact.hpp"

namespace t2 {

// The facts with a fixed meaning: the NPC of the conversation or request at hand, the game clock,
// and the suffix of "<npc>_was_last_spoken_to".
inline constexpr std::string_view kNpcFact = "npc";
inline constexpr std::string_view kDateTimeFact = "date_time";
inline constexpr std::string_view kWasLastSpokenTo = "_was_last_spoken_to";

inline std::optional<WorldFact> remove_fact(Database& database, std::string_view name) { return database.remove(name); }
inline void clear_database(Database& database) { database.clear(); }
// Every fact name in ascending byte order.
inline std::vector<std::string_view> fact_names(const Database& database) { return database.names(); }

// Ends the conversation's NPC: "npc" stays listed, holding undefined.
void clear_npc_fact(Database& database);

struct SpokenToError {
    enum class Code : uint8_t { NoDateTime, NotI64 };
    Code code;
    // "no date_time found!" or "it's not an i64!"
    std::string_view message() const;
};

// The start of a conversation with `npc`: "npc" becomes the name and "<npc>_was_last_spoken_to"
// the current "date_time". Without an I64 "date_time" it fails and changes nothing.
anvil::Result<void, SpokenToError> record_spoken_to(Database& database, std::string_view npc);

}  // namespace t2
