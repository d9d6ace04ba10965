#pragma once
// The dialogue database's initial facts: those written out in the dialogue asset's `initial_data`
// and those generated from its templates for every festival, NPC, museum set and item, perk, item,
// quest and cutscene of the game. A template is a fact name with queries ("<npc>_friendship"),
// resolved against a scratch fact table that holds the one member at hand.

#include <optional>
#include <string_view>

#include "kiln/kla/toml_reader.hpp"
#include "t2/program/program.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/static_world/t2_asset/collection.hpp"

namespace velmora::static_world::t2_asset {

inline constexpr uint64_t kDefaultPriorityValue = 2;

// One entry of the initial facts: a text ("undefined" is the undefined fact), integer, float,
// boolean (float 1 or 0), or a table {value, validator?, priority_value?}. A date-time, an array,
// a table without `value`, a `validator` or `priority_value` of the wrong kind are problems and
// give nothing. A validator name that is no validator, and a float that is not finite, end the
// load. A negative `priority_value` is kept with a warning; it weighs nothing.
LoadResult<std::optional<t2::InitFact>> validate_init_fact(const kiln::kla::TomlValue& entry, Collection& collection,
                                                           std::string_view fact_name);

struct InitFactSources {
    const assets::T2Asset& asset;
    const t2::NameMap<t2::NpcRecord>& npcs;
    const t2::NameSet& items;
};

// Every initial fact, generated in this order (a later fact of a name replaces an earlier one):
// festivals, NPCs, museum sets, museum items, perks, items, quests, cutscenes, then `initial_data`.
// Members and templates are visited in ascending order of their names.
LoadResult<t2::NameMap<t2::InitFact>> generate_init_facts(const InitFactSources& sources, const FiddleValues& values,
                                                          Collection& collection);

}  // namespace velmora::static_world::t2_asset
