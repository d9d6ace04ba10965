// Random JSON as tunable files of a small, complete dialogue content set: the input is a JSON
// object from file key to document, laid over the set (a member replaces or adds that file, a
// null member removes it), and the dialogue content is gathered from the result. Every run ends in
// the inputs or in an error report with a message; nothing stops the process.
#include "anvil/util/spdlog.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "anvil/stdlib/json_reader.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/static_world/t2_asset/load_t2_asset.hpp"

namespace {

using anvil::stdlib::JsonValue;
using velmora::fiddle::FiddleValues;

// Each member of this object is one file of the set, keyed by file key. The input's members are
// laid over it below.
constexpr std::string_view kBaseContent = R"({
 "npcs/pellara": {"name": "Mr Pellara", "birthday": {"season": "spring", "day": 1}, "outfits": ["apron"],
                  "portraits": {"happy": ["a"]}, "tags": ["townsfolk", "vendor"]},
 "cameos/crow": {"portraits": {"caw": []}},
 "locations": {"default": {}, "bakery": {"building": "bakery"}, "town": {"gm_room": "rm_town", "outdoor": true}},
 "items/food": {"bread": {"recipe": []}, "apple": {}},
 "fonts/text_widths": {"a": 5, "b": 6, " ": 3},
 "ui/misc": {"textbox_pixel_width": 400, "prompt_pixel_width": 300},
 "barks": {"default": {}, "hello": {}},
 "cutscenes": {"intro": {}},
 "activities": {"fishing": {}},
 "routines": {"sleep": {}},
 "portrait_fallback": {"happy": "neutral", "sad": {"portrait": "x", "effect": "shake"}},
 "ui/dialogue_effects": {"shake": {}},
 "skills": {"cooking": {}},
 "ui/text_markers": {"special_characters": ["@"], "markers": ["*"], "estimated_player_name_length": 8},
 "weather": {"default": {}, "rain": {"descriptor": "rainy"}, "sun": {}},
 "t2_location_descriptions": {"allowed_overlaps": ["bakery/door"], "zones": {"bakery": {"counter": ["door"]}}},
 "props": {"crate": {}},
 "festivals": {"default": {}, "summer_fair": {"date": {"season": "summer", "day": 3}}},
 "museum_wings/archaeology": {"sets": {"bones": {"items": ["skull"]}}},
 "museum_wings/fish": {"sets": {}},
 "museum_wings/flora": {"sets": {}},
 "museum_wings/insect": {"sets": {}},
 "perks": {"swift": {}},
 "quests/fetch_quests": {"find_cat": {}},
 "quests/heart_quests": {},
 "quests/story_quests": {},
 "quests/crown_quests": {},
 "quests/brem_challenges": {},
 "time_of_day": {"morning": {"start": 6, "end": 12}}
})";

// The fixed TOML asset: starting values plus generated-name templates whose placeholders, such as
// <npc> or <set_name>, are filled from the content. It is read once, in the Fixture.
constexpr std::string_view kAsset = R"(
[initial_data]
shop_open = true
coins = { value = 500, priority_value = -1, validator = "item" }
[auto_generated]
single_npc_data = { "<npc>_friendship" = 0, "<npc>_birthday" = 0, "<npc>_name" = "<npc>" }
museum_set_data = { "<set_name>_donated" = false }
museum_item_data = { "<item_name>_found" = false }
perk_data = { "<perk_name>_owned" = false }
quests = { "<quest_name>_done" = false }
cutscene = { "<cutscene_name>_seen" = 0 }
festivals = { "<festival>_festival_date" = 0 }
all_items = { "<item_name>_sold" = 0 }
)";

// Rooms holds the addresses of bakery and town, so a Fixture must stay where it was built; here it
// is a function-local static and never moves.
struct Fixture {
    JsonValue base;
    velmora::assets::T2Asset asset;
    velmora::assets::TrellisPointTable bakery, town;
    velmora::static_world::t2_asset::RoomTable rooms;

    Fixture() {
        auto parsed = anvil::stdlib::read_json(kBaseContent);
        auto asset_read = kiln::kla::read_toml_document<velmora::assets::T2Asset>(kAsset);
        // Both texts are fixed, so a failed read aborts at once rather than letting every input
        // fail.
        if (!parsed || !asset_read) std::abort();
        base = std::move(*parsed);
        asset = std::move(*asset_read);
        // The bakery's "door" is the point that the base content's allowed_overlaps and zones
        // name. Only "oven" carries a property value.
        bakery.insert_or_assign("door", velmora::assets::TrellisPoint{"Point", std::int32_t{3}, std::nullopt, 1, 2});
        bakery.insert_or_assign("oven", velmora::assets::TrellisPoint{"Point", std::int32_t{3},
                                                                      velmora::assets::TiledPropertyValue(std::string("o")), 3, 4});
        town.insert_or_assign("square", velmora::assets::TrellisPoint{"Point", std::int32_t{3}, std::nullopt, 5, 6});
        // "rm_town" is the gm_room that the base "town" location names.
        rooms.emplace("rm_bakery", &bakery);
        rooms.emplace("rm_town", &town);
        // Logging is turned off once, in the fixture, for every later run.
        velmora::static_world::t2_asset::t2_asset_log().set_level(spdlog::level::off);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fixture is built on the first input and shared, read only, by all runs.
    static const Fixture fixture;
    auto input = anvil::stdlib::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    // Input that is not JSON, or JSON that is not an object, is dropped without a check.
    if (!input || input->kind() != JsonValue::Kind::Object) return 0;

    std::vector<FiddleValues::Entry> entries;
    // Base files come first, in base order, except those whose key the input names; then the
    // input's members follow in input order, with nulls skipped. For example, {"barks": null,
    // "extra": 1} drops barks and adds "extra" last, while {"perks": {}} replaces perks and moves
    // it to the end.
    for (const anvil::stdlib::JsonMember& file : fixture.base.as_object())
        if (!input->find(file.key)) entries.push_back({file.key, file.value});
    for (const anvil::stdlib::JsonMember& file : input->as_object())
        if (!file.value.is_null()) entries.push_back({file.key, file.value});
    const FiddleValues values(std::move(entries));

    auto inputs = velmora::static_world::t2_asset::collect_t2_data(fixture.asset, fixture.rooms, values);
    // A failure passes only with a non-empty message.
    if (!inputs && inputs.error().message().empty()) std::abort();
    // Every success must give exactly 30 time_of_day entries; any other count aborts.
    if (inputs && inputs->time_of_day.size() != 30) std::abort();
    return 0;
}
