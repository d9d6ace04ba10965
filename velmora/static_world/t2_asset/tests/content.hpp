/*
 * Builds a small, complete dialogue content set in memory for the loader tests. Content holds
 * three parts that tests can change before gathering: tunable file texts, the dialogue asset's
 * TOML, and the trellis points of each room. values(), asset() and rooms() turn those parts into
 * loader inputs. collect() passes all three to collect_t2_data. LoaderLog captures the loader's
 * log so tests can compare its lines.
 */
#pragma once
// A small, complete dialogue content set built by hand: tunable files as TOML texts, the dialogue
// asset's properties, and rooms with their trellis points. Tests change one piece and gather.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/static_world/t2_asset/collection.hpp"
#include "velmora/static_world/t2_asset/load_t2_asset.hpp"
#include "velmora/static_world/t2_asset/locations.hpp"

namespace velmora::static_world::t2_asset::testing {

inline const std::map<std::string, std::string>& base_files() {
    // The map is built once and each Content copies it, so a test's edits stay in its own copy.
    // The content covers several cases: `void` has no room, so it is left out of the locations;
    // `town` names its room through gm_room; `bakery` uses the default "rm_bakery".
    static const std::map<std::string, std::string> files = {
        {"npcs/pellara",
         "name = \"Mr Pellara\"\nbirthday = { season = \"spring\", day = 1 }\noutfits = [\"apron\"]\n"
         "portraits = { happy = [\"a\"] }\ntags = [\"townsfolk\", \"vendor\"]\n"},
        {"cameos/crow", "portraits = { caw = [] }\n"},
        {"locations", "[default]\n[bakery]\nbuilding = \"bakery\"\n[town]\ngm_room = \"rm_town\"\noutdoor = true\n"
                      "[void]\n"},
        {"items/food", "[bread]\nrecipe = []\n[apple]\n"},
        {"fonts/text_widths", "a = 5\nb = 6\n\" \" = 3\n"},
        {"ui/misc", "textbox_pixel_width = 400\nprompt_pixel_width = 300\nother = \"x\"\n"},
        {"barks", "[default]\n[hello]\n"},
        {"cutscenes", "[intro]\n"},
        {"activities", "[fishing]\n"},
        {"routines", "[sleep]\n"},
        {"portrait_fallback", "happy = \"neutral\"\n"},
        {"ui/dialogue_effects", "[shake]\n"},
        {"skills", "[default]\n[cooking]\n"},
        {"ui/text_markers", "special_characters = [\"@\"]\nmarkers = [\"*\"]\nestimated_player_name_length = 8\n"},
        {"weather", "[default]\n[rain]\ndescriptor = \"rainy\"\n[sun]\n"},
        {"t2_location_descriptions", "allowed_overlaps = [\"bakery/door/left\"]\n[zones.bakery]\ncounter = [\"door\"]\n"},
        {"props", "[crate]\n"},
        {"festivals", "[default]\n[summer_fair]\ndate = { season = \"summer\", day = 3 }\n"},
        {"museum_wings/archaeology", "[sets.bones]\nitems = [\"skull\"]\n"},
        {"museum_wings/fish", "sets = {}\n"},
        {"museum_wings/flora", "sets = {}\n"},
        {"museum_wings/insect", "sets = {}\n"},
        {"perks", "[swift]\n"},
        {"quests/fetch_quests", "[find_cat]\n"},
        {"quests/heart_quests", ""},
        {"quests/story_quests", ""},
        {"quests/crown_quests", ""},
        {"quests/brem_challenges", ""},
        {"time_of_day", "[morning]\nstart = 6\nend = 12\n"},
    };
    return files;
}

// Every auto_generated template is empty, so no fact is generated until a test puts a template in.
// Tests find texts such as "quests = {}" in this string and replace them.
inline constexpr std::string_view kBaseAsset = R"(
[initial_data]
[auto_generated]
single_npc_data = {}
museum_set_data = {}
museum_item_data = {}
perk_data = {}
quests = {}
cutscene = {}
festivals = {}
all_items = {}
)";

// With `prop` set, the point names the prop "crate", which matches the `props` file of the base
// content.
inline assets::TrellisPoint trellis(int x, int y, bool prop = false) {
    assets::TrellisPoint point;
    point.class_name = "Point";
    point.x = x;
    point.y = y;
    if (prop) point.prop_name = assets::TiledPropertyValue(std::string("crate"));
    return point;
}

struct Content {
    std::map<std::string, std::string> files = base_files();
    std::string asset_text = std::string(kBaseAsset);
    std::map<std::string, assets::TrellisPointTable> room_points = default_rooms();

    static std::map<std::string, assets::TrellisPointTable> default_rooms() {
        std::map<std::string, assets::TrellisPointTable> rooms;
        // "door/left" matches the base `allowed_overlaps` entry "bakery/door/left", and "door" is
        // the point in the bakery's `counter` zone.
        rooms["rm_bakery"].insert_or_assign("door", trellis(16, 32));
        rooms["rm_bakery"].insert_or_assign("door/left", trellis(8, 32));
        rooms["rm_bakery"].insert_or_assign("oven", trellis(40, 8, true));
        rooms["rm_town"].insert_or_assign("square", trellis(100, 100));
        return rooms;
    }

    // A file that does not parse fails the expectation and is dropped, so the rest still load and
    // the loader then sees that file as missing.
    FiddleValues values() const {
        std::vector<FiddleValues::Entry> entries;
        for (const auto& [key, text] : files) {
            auto doc = kiln::kla::parse_toml(text);
            EXPECT_TRUE(doc.has_value()) << key;
            if (doc) entries.push_back({key, fiddle::toml_to_json(*doc)});
        }
        return FiddleValues(std::move(entries));
    }

    // When the read fails, a default T2Asset is returned after the failed expectation, so the test
    // goes on running.
    assets::T2Asset asset() const {
        auto read = kiln::kla::read_toml_document<assets::T2Asset>(asset_text);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().render());
        return read ? std::move(*read) : assets::T2Asset{};
    }

    // The table holds pointers into `room_points`, so it is valid only while this Content lives
    // and `room_points` is not changed.
    RoomTable rooms() const {
        RoomTable table;
        for (const auto& [name, points] : room_points) table.emplace(name, &points);
        return table;
    }

    // Each call builds the values, the asset and the room table again from the current fields.
    LoadResult<t2::ProgramInputs> collect() const { return collect_t2_data(asset(), rooms(), values()); }
};

// The names of a set joined with '|', in order.
inline std::string joined(const t2::NameSet& names) {
    std::string out;
    // {"a", "b"} gives "a|b"; an empty set gives "".
    for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
    return out;
}

// The dialogue loader's log while it lives.
struct LoaderLog {
    // Lines are captured only from this object's construction until it is destroyed.
    anvil::test_support::LogCapture capture{t2_asset_log()};
    std::vector<std::string> lines() const { return capture.lines(); }
    std::string text() const { return capture.text(); }
};

}  // namespace velmora::static_world::t2_asset::testing
