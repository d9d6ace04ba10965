/*
 * Writes the facts that mark whose conversation is active: clearing "npc" to undefined, and, when
 * a conversation starts, the NPC's name and its last-spoken-to time.
 */
#include "t2/facts/database.hpp"

namespace t2 {

void clear_npc_fact(Database& database) { database.insert(kNpcFact, WorldFact::undefined()); }

std::string_view SpokenToError::message() const {
    return code == Code::NoDateTime ? "no date_time found!" : "it's not an i64!";
}

// Both facts are checked before anything is written, so failure changes nothing. For npc "grocer",
// it writes "npc" and "grocer_was_last_spoken_to".
anvil::Result<void, SpokenToError> record_spoken_to(Database& database, std::string_view npc) {
    const WorldFact* now = database.get(kDateTimeFact);
    if (!now) return anvil::unexpected(SpokenToError{SpokenToError::Code::NoDateTime});
    const int64_t* seconds = now->if_i64();
    if (!seconds) return anvil::unexpected(SpokenToError{SpokenToError::Code::NotI64});
    const int64_t time = *seconds;
    std::string name;
    name.reserve(npc.size() + kWasLastSpokenTo.size());
    name.append(npc).append(kWasLastSpokenTo);
    database.insert(kNpcFact, WorldFact::string(std::string(npc)));
    database.insert(std::move(name), WorldFact::i64(time));
    return {};
}

}  // namespace t2
