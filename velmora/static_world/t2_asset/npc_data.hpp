#pragma once
// The characters of the dialogue: every NPC file ("npcs/<key>") and cameo file ("cameos/<key>"),
// the portrait fallbacks with their two checks (every NPC portrait has a fallback, every fallback
// effect exists) and the dialogue effects.

#include <cstdint>
#include <string>
#include <string_view>

#include "t2/program/program.hpp"
#include "velmora/static_world/t2_asset/collection.hpp"

namespace velmora::static_world::t2_asset {

inline constexpr uint64_t kSecondsPerDay = 86'400;
inline constexpr uint64_t kSecondsPerSeason = 28 * kSecondsPerDay;

// A name in snake case: words are runs of Unicode letters and digits, a word also ends before an
// upper-case letter that follows a lower-case letter or a digit ("McDonald" → "mc_donald"); words
// are lower-cased (full case mapping) and joined with '_'.
std::string snake_case(std::string_view name);
// Every letter in upper case (full case mapping: "ß" → "SS").
std::string upper_case(std::string_view name);

// The four names an NPC answers to: its key, its name in snake case, in upper case, and as written.
t2::NameSet npc_aliases(std::string_view key, std::string_view name);

// Six in the morning of the birthday, in seconds within the year.
uint64_t birthday_seconds(const t2::Birthday& birthday);

// Every "npcs/" file by NPC key. A file that does not read, a season that is not a season name and
// a day outside 1 to 28 end the load.
LoadResult<t2::NameMap<t2::NpcRecord>> build_npcs(const FiddleValues& values);

// Every "cameos/" file by cameo key; a failure is "failed to parse cameo `{key}`" over the reader's.
LoadResult<t2::NameMap<t2::CameoData>> build_cameos(const FiddleValues& values);

// "portrait_fallback", with every NPC portrait checked against it: a missing fallback is a problem,
// a fallback no NPC uses a warning.
LoadResult<t2::NameMap<t2::PortraitFallback>> build_portrait_fallbacks(const FiddleValues& values,
                                                                      const t2::NameMap<t2::NpcRecord>& npcs,
                                                                      Collection& collection);

// A fallback whose effect is not a dialogue effect is a problem.
void check_fallback_effects(const t2::NameMap<t2::PortraitFallback>& fallbacks, const t2::NameSet& effects,
                            Collection& collection);

}  // namespace velmora::static_world::t2_asset
