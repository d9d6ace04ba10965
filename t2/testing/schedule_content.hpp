#pragma once
// Hand-made dialogue content for tests and benchmarks of schedule playback and the game clock: a
// runtime built from a small program without the compiler.
//
// `schedule_test_runtime()`:
//   NPCs Ada (also accepted as "ada") and Bob; every NPC has the basement conversation "chat".
//   Ada: "day" (basement) 21600 town/square (tag 1, delayed action after 600 s),
//                         36000 town/bakery (tag 2, delayed action after 1800 s),
//                         50400 town/inn (tag 3);
//        "rain" (requires rainy == 1) 30000 town/well (tag 4) — a single item;
//        "drizzle", ranked as "rain", 31000 town/porch (tag 7).
//   Bob: "day" (basement) 21600 town/gate (tag 5), 36000 town/inn (tag 6).
//   "day" starts with the write started_<npc> = 1 and ends with ended_<npc> = 1.
// An item with tag k arrives with the action gold k and the write arrived_<npc> += 1, leaves with
// gold −k and left_<npc> += 1, and its delayed action is gold 1000 + k.
// Locations: farm (outdoor), bakery (inside, building "town_bakery"), shed (inside, no building).
// Hour names "h0" … "h29"; the initial facts rainy = 0.0 and coins = 5.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "t2/runtime/t2_runtime.hpp"

namespace t2::test_support {

// A write whose fact name is a template ("arrived_<npc>").
Write add_write(std::string_view name_template, float amount);
Write set_write(std::string_view name_template, WorldFact value);

// An item as described above; `delay` 0 means no delayed action.
ItineraryItem tagged_stop(std::string_view point, int64_t tag, uint64_t delay = 0);

// The program: NPCs, locations and hour names as described above.
Program schedule_test_program(std::span<const std::string> npcs);

T2Runtime schedule_test_runtime();

// `npcs` NPCs "npc000", "npc001", … each with a basement schedule of `items` tagged stops, the
// i-th starting at 21600 + i × 3600 + (NPC index mod 60) seconds.
T2Runtime crowd_runtime(size_t npcs, size_t items);

// The gold amounts of a list of gold actions, "1,-2" (other actions as their names).
std::string golds(std::span<const Action> actions);

}  // namespace t2::test_support
