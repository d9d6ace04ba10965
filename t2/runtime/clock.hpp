#pragma once
// The game clock as the dialogue sees it. The runtime keeps no time of its own: scripts push the
// game time and the player's location, which become clock and place facts that requirements and
// templates read, and the timed effects due by then fire. Also the reset for a new game and the
// saved text of the pending timed effects.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "t2/action/action.hpp"
#include "t2/program/program.hpp"
#include "t2/facts/database.hpp"
#include "t2/facts/date_time.hpp"

namespace t2 {

struct T2Runtime;

// For the weekday and the season a day begins at 5:30am: earlier moments count to the day before.
inline constexpr uint64_t kCalendarDayStart = 19800;
// A new game begins at 6:00am of the first day, at home.
inline constexpr uint64_t kNewGameTime = 21600;
inline constexpr std::string_view kNewGameLocation = "player_home";
inline constexpr std::string_view kPlayerNameFact = "bryn_name";

// Writes, in this order, date_time, day_time, year_time, time_of_day, day_of_the_week, season,
// is_inside, building and location for game time `now` and location `location` (a location the
// program does not know still becomes `location`, inside 0 and no building).
void set_clock_facts(Database& database, uint64_t now, std::string_view location, const Program& program);

// Sets the clock facts, then fires every timed effect due by `now`: write-backs change the facts,
// the due actions are appended to `due_actions` in the order they fell due.
void update_clock(T2Runtime& runtime, uint64_t now, std::string_view location, std::vector<Action>& due_actions);

// A new game: no conversation, no pending effects, only the initial facts, the player's name,
// the clock at 6:00am at home, and every NPC at item 0 of its basement schedule, arrived. Nothing
// is played.
void begin_game(T2Runtime& runtime, std::string_view player_name);

// Replaces the pending effects with those of a saved text. A text that cannot be read is logged
// and leaves no pending effects; gives whether it was read.
bool read_expirator_text(T2Runtime& runtime, std::string_view text);

}  // namespace t2
