#pragma once
// The names the dialogue may mention (items, barks, cutscenes, activities, routines, skills, props,
// weather, dialogue effects, the hours of the day) and the text metrics its lines are measured with.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "t2/program/program.hpp"
#include "velmora/static_world/t2_asset/collection.hpp"

namespace velmora::static_world::t2_asset {

struct ItemNames {
    t2::NameSet items;
    t2::NameSet recipe_items;  // the items with a recipe (an empty one counts)
};

// Every "items/" file merged in key order: of an item defined twice, the file that sorts last wins.
LoadResult<ItemNames> build_items(const FiddleValues& values);

struct TextboxWidths {
    uint64_t textbox_pixel_width = 0;
    uint64_t prompt_pixel_width = 0;
};

// "ui/misc": the two widths, each a non-negative integer ("`textbox_pixel_width` missing",
// "`textbox_pixel_width` not u64", the same for `prompt_pixel_width`).
LoadResult<TextboxWidths> read_textbox_widths(const FiddleValues& values);

// "fonts/text_widths": the pixel width of each character of the dialogue font. A key of other than
// one character is left out with a WARN (lines are measured character by character).
LoadResult<std::unordered_map<char32_t, uint32_t>> build_text_widths(const FiddleValues& values);

// "weather": weather name → `descriptor`, "other" without one; "default" is left out.
LoadResult<t2::NameMap<std::string>> build_weather(const FiddleValues& values);

// "ui/text_markers".
LoadResult<t2::TextMarkers> build_text_markers(const FiddleValues& values);

struct HourTable {
    std::array<std::string, t2::kTimeOfDayHours> names;  // hours 0 to 29
    t2::NameSet distinct;
};

// "time_of_day": every hour "night" unless a span [start, end) names it; spans are visited in name
// order, so of overlapping spans the one whose name sorts last wins. Hours past 29 are ignored with
// a WARN naming the span.
LoadResult<HourTable> build_hours(const FiddleValues& values, Collection& collection);

}  // namespace velmora::static_world::t2_asset
