#pragma once
// The action compiler: one action table of a line, a conversation or a schedule item becomes an
// `Action`. The table holds one action key, whose value is the action's payload in a short form
// (a string or a number) or a table form; every id in it is checked against the program.

#include <array>
#include <optional>
#include <string_view>

#include "t2/action/action.hpp"
#include "t2/program/program.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

// The keys an action table may hold, in the order they are looked for: of two present, the
// earlier is the action and the later a leftover.
inline constexpr std::array<std::string_view, 14> kActionKeys = {
    "item",         "gold",     "heart_points", "animation", "outfit",   "bark",     "unlock_recipe",
    "cutscene",     "prop",     "destroy_prop", "activity",  "routine",  "can_talk", "blackout",
};

// The action of one table, or none after recording why (the caller leaves it out of its list).
std::optional<Action> compile_action(PropertyTable table, const ResolutionScope& scope, const Program& program);

}  // namespace t2
