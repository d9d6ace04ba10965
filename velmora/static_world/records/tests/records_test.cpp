// The small data records read out of the tunable values: every record in its object and array
// forms, and the failures with their messages and member paths.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "anvil/stdlib/json_reader.hpp"
#include "velmora/static_world/records/npc_records.hpp"
#include "velmora/static_world/records/world_records.hpp"

namespace velmora::static_world::records {
namespace {

// On a parse failure this records a test failure naming the text, then returns a
// default-constructed JsonValue, so the case goes on and fails by its own check.
JsonValue json(std::string_view text) {
    auto value = anvil::stdlib::read_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : JsonValue();
}

// "ok" or the rendered error of a read.
template <class Read>
std::string outcome(Read&& read, std::string_view text) {
    // Any success becomes "ok" whatever the value read, so the table compares only failures, by
    // their rendered message and path.
    auto result = read(json(text));
    return result ? std::string("ok") : result.error().render();
}

// Joins the names in the set's own iteration order with commas, with no separator before the
// first.
std::string set_text(const t2::NameSet& set) {
    std::string out;
    for (const std::string& name : set) out += (out.empty() ? "" : ",") + name;
    return out;
}

// One table row: `what` labels a failing row, `read` turns input text into "ok" or a rendered
// error, and `expected` is that string.
struct Case {
    std::string_view what;
    std::function<std::string(std::string_view)> read;
    std::string_view text;
    std::string_view expected;
};

// Captures the reader by value and erases its result type, so readers of different record types
// fit one Case table.
template <class Read>
std::function<std::string(std::string_view)> reader(Read read) {
    return [read](std::string_view text) { return outcome(read, text); };
}

// Each reader is wrapped once, then used by many rows. A row that expects "ok" checks only the
// shape rules, not the values; the later tests check values.
TEST(GameRecords, ShapesAndFailures) {
    const auto npc = reader(read_npc_file);
    const auto cameo = reader(read_cameo_file);
    const auto location = reader(read_toml_location_data);
    const auto time = reader(read_simple_time_of_day);
    const auto item = reader(read_item_data);
    const auto markers = reader(read_text_markers);
    const auto set = reader(read_set);
    const auto set_data = reader(read_set_data);
    const auto descriptions = reader(read_location_descriptions);
    const auto location_data = reader(read_location_data);
    const auto fallbacks = reader(read_portrait_fallbacks);
    // The smallest valid NPC: only the required fields, with the tags as a single text rather than
    // a sequence.
    const std::string_view kNpc =
        R"({"name":"Mr Pellara","birthday":{"season":"spring","day":1},"portraits":{"happy":["a"]},"tags":"all"})";
    // The rows cover the key shapes: object and array forms, extra keys, short and long arrays,
    // and non-record values. "name and portraits missing" checks that missing fields are reported
    // in declaration order. "day -1" against "day 1.5" separates invalid value from invalid type.
    // Nested rows check full paths such as `portraits.sad.0` and `sets.shells`. The fallback rows
    // show the debug text in place of the usual value description.
    const Case cases[] = {
        {"npc, minimal", npc, kNpc, "ok"},
        {"npc, extra key", npc,
         R"({"name":"P","pronouns":"he","birthday":{"season":"fall","day":2},"portraits":{},"tags":[]})", "ok"},
        {"npc, array form", npc, R"(["P", ["winter", 28], null, null, {}, ["child"]])", "ok"},
        {"npc, short array", npc, R"(["P", ["winter", 28]])", "invalid length 2, expected struct NpcFile with 6 elements"},
        {"npc, long array", npc, R"(["P", ["winter", 28], null, null, {}, [], 1])",
         "invalid length 7, expected fewer elements in array"},
        {"npc, not a record", npc, R"("pellara")", "invalid type: string \"pellara\", expected struct NpcFile"},
        {"npc, name and portraits missing", npc, R"({"birthday":{"season":"spring","day":1},"tags":[]})",
         "missing field `name`"},
        {"npc, portraits missing", npc, R"({"name":"P","birthday":{"season":"spring","day":1},"tags":[]})",
         "missing field `portraits`"},
        {"npc, day -1", npc, R"({"name":"P","birthday":{"season":"spring","day":-1},"portraits":{},"tags":[]})",
         "invalid value: integer `-1`, expected u64 at `birthday.day`"},
        {"npc, day 1.5", npc, R"({"name":"P","birthday":{"season":"spring","day":1.5},"portraits":{},"tags":[]})",
         "invalid type: floating point `1.5`, expected u64 at `birthday.day`"},
        {"npc, short birthday", npc, R"({"name":"P","birthday":["spring"],"portraits":{},"tags":[]})",
         "invalid length 1, expected struct NpcBirthday with 2 elements at `birthday`"},
        {"npc, tags not texts", npc, R"({"name":"P","birthday":["spring",1],"portraits":{},"tags":5})",
         "invalid type: integer `5`, expected a sequence of NpcTag names at `tags`"},
        {"npc, tag element not a text", npc, R"({"name":"P","birthday":["spring",1],"portraits":{},"tags":["child",1]})",
         "invalid type: integer `1`, expected a sequence of NpcTag names at `tags.1`"},
        {"npc, unknown tag", npc, R"({"name":"P","birthday":["spring",1],"portraits":{},"tags":["Child"]})",
         "invalid value: string \"Child\", expected an NpcTag name at `tags.0`"},
        {"npc, portrait list of numbers", npc,
         R"({"name":"P","birthday":["spring",1],"portraits":{"sad":[1]},"tags":[]})",
         "invalid type: integer `1`, expected a string at `portraits.sad.0`"},
        {"npc, outfits not a list", npc,
         R"({"name":"P","birthday":["spring",1],"outfits":"x","portraits":{},"tags":[]})",
         "invalid type: string \"x\", expected a sequence at `outfits`"},
        {"npc, cycle too large", npc,
         R"({"name":"P","birthday":["spring",1],"cycles":{"walk":18446744073709551615},"portraits":{},"tags":[]})",
         "u64 value was too large at `cycles.walk`"},
        {"cameo, minimal", cameo, R"({"portraits":{"p":[]}})", "ok"},
        {"cameo, portraits missing", cameo, R"({"outfits":["a"]})", "missing field `portraits`"},
        {"cameo, short array", cameo, R"([null, null])", "invalid length 2, expected struct CameoFile with 3 elements"},
        {"location, gm_room only", location, R"({"gm_room":"rm_x"})", "ok"},
        {"location, extra key", location, R"({"gm_room":"rm_x","music":"calm"})", "ok"},
        {"location, array", location, R"(["rm_x", true, null])", "ok"},
        {"location, short array", location, R"(["rm_x", true])",
         "invalid length 2, expected struct TomlLocationData with 3 elements"},
        {"location, outdoor text", location, R"({"outdoor":"yes"})",
         "invalid type: string \"yes\", expected a boolean at `outdoor`"},
        {"location, room number", location, R"({"gm_room":3})",
         "invalid type: integer `3`, expected a string at `gm_room`"},
        {"location data, empty array", location_data, R"([])",
         "invalid length 0, expected struct LocationData with 1 element"},
        {"location data, null room", location_data, R"({"gm_room":null})", "ok"},
        {"time, no end", time, R"({"start":6})", "missing field `end`"},
        {"time, negative start", time, R"({"start":-6,"end":7})",
         "invalid value: integer `-6`, expected u64 at `start`"},
        {"time, fractional start", time, R"({"start":6.5,"end":7})",
         "invalid type: floating point `6.5`, expected u64 at `start`"},
        {"time, array", time, R"([6, 12])", "ok"},
        {"time, short array", time, R"([6])", "invalid length 1, expected struct SimpleTimeOfDay with 2 elements"},
        {"item, no recipe", item, R"({})", "ok"},
        {"item, recipe text", item, R"({"recipe":"flour"})", "invalid type: string \"flour\", expected a sequence at `recipe`"},
        {"item, recipe too large", item, R"({"recipe":[1, 18446744073709551615]})", "u64 value was too large at `recipe.1`"},
        {"item, short array", item, R"([])", "invalid length 0, expected struct ItemData with 1 element"},
        {"markers", markers, R"({"special_characters":["@","é"],"markers":["*"],"estimated_player_name_length":8})",
         "ok"},
        {"markers, two characters", markers,
         R"({"special_characters":["ab"],"markers":[],"estimated_player_name_length":8})",
         "invalid value: string \"ab\", expected a character at `special_characters.0`"},
        {"markers, empty character", markers,
         R"({"special_characters":[""],"markers":[],"estimated_player_name_length":8})",
         "invalid value: string \"\", expected a character at `special_characters.0`"},
        {"markers, short array", markers, R"([[], []])", "invalid length 2, expected struct TextMarkers with 3 elements"},
        {"set, array", set, R"([["x", "y"]])", "ok"},
        {"set, long array", set, R"([["x"], 1])", "invalid length 2, expected fewer elements in array"},
        {"set data, short array", set_data, R"([])", "invalid length 0, expected struct SetData with 1 element"},
        {"set data, set without items", set_data, R"({"sets":{"shells":{}}})", "missing field `items` at `sets.shells`"},
        {"descriptions, short array", descriptions, R"([[]])",
         "invalid length 1, expected struct LocationDescriptions with 2 elements"},
        {"descriptions, zone points not texts", descriptions, R"({"allowed_overlaps":[],"zones":{"town":{"square":[1]}}})",
         "invalid type: integer `1`, expected a string at `zones.town.square.0`"},
        {"fallbacks, text and table", fallbacks, R"({"a":"p_default","b":{"portrait":"p","effect":"shake"}})", "ok"},
        {"fallbacks, integer", fallbacks, R"({"a":5})", "unexpected Integer(5) in a portrait fallback file at `a`"},
        {"fallbacks, array", fallbacks, R"({"a":[true, 1.5]})",
         "unexpected Array([Boolean(true), Float(1.5)]) in a portrait fallback file at `a`"},
        {"fallbacks, table without portrait", fallbacks, R"({"a":{"effect":"x"}})",
         "portrait fallback has no `portrait` at `a`"},
        {"fallbacks, effect not a text", fallbacks, R"({"a":{"portrait":"p","effect":2}})",
         "portrait fallback's `effect` is not a text at `a`"},
    };
    // EXPECT rather than ASSERT, so every row runs even after one fails, and each failure names
    // its row.
    for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.what;
}

// An NPC in object form with outfits given as null, which must leave the optional empty like an
// absent field.
TEST(GameRecords, NpcFileValues) {
    auto file = read_npc_file(json(
        R"({"name":"Mr Pellara","birthday":{"season":"winter","day":28},"outfits":null,"portraits":{"happy":["a","b"]},"tags":["child","animal"]})"));
    ASSERT_TRUE(file.has_value()) << file.error().render();
    EXPECT_EQ(file->name, "Mr Pellara");
    EXPECT_EQ(file->birthday.season, "winter");
    EXPECT_EQ(file->birthday.day, 28u);
    EXPECT_FALSE(file->outfits.has_value());
    EXPECT_FALSE(file->cycles.has_value());
    EXPECT_EQ(file->portraits.at("happy"), (std::vector<std::string>{"a", "b"}));
    // Per these expectations, the bits for "child" and "animal" are 512 and 1024.
    EXPECT_EQ(file->tags, 512 | 1024);

    // read_npc_tags called directly with a single text; per the expectation below, "all" yields
    // 2047.
    auto all = read_npc_tags(json(R"("all")"));
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(*all, 2047);

    // The array form by position: name, birthday as an array, outfits with a repeated name, one
    // cycle, empty portraits, and tags as one text. The outfits must collapse to "hat".
    auto array = read_npc_file(json(R"(["P", ["fall", 3], ["hat", "hat"], {"walk": 1}, {}, "vendor"])"));
    ASSERT_TRUE(array.has_value()) << array.error().render();
    EXPECT_EQ(set_text(*array->outfits), "hat");
    EXPECT_EQ(array->cycles->size(), 1u);
    EXPECT_EQ(array->tags, 2);
}

// Optional world fields: a gm_room-only object leaves outdoor false and building empty, while a
// null gm_room gives an empty optional even though building is read.
TEST(GameRecords, WorldRecordValues) {
    auto room_only = read_toml_location_data(json(R"({"gm_room":"rm_bakery"})"));
    ASSERT_TRUE(room_only.has_value());
    EXPECT_EQ(room_only->gm_room, "rm_bakery");
    EXPECT_FALSE(room_only->outdoor);
    EXPECT_FALSE(room_only->building.has_value());

    auto null_room = read_toml_location_data(json(R"({"gm_room":null,"building":"inn"})"));
    ASSERT_TRUE(null_room.has_value());
    EXPECT_FALSE(null_room->gm_room.has_value());
    EXPECT_EQ(null_room->building, "inn");

    auto array = read_toml_location_data(json(R"(["rm_x", true, null])"));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->gm_room, "rm_x");
    EXPECT_TRUE(array->outdoor);
    EXPECT_FALSE(array->building.has_value());

    // Keys given as b, a, c must iterate as "abc", so the returned table's order does not follow
    // the input order.
    auto table = read_locations_table(json(R"({"b":{},"a":{},"c":{}})"));
    ASSERT_TRUE(table.has_value());
    std::string order;
    for (const auto& [name, data] : *table) order += name;
    EXPECT_EQ(order, "abc");

    // A null recipe must be absent, while an empty array must be present but empty; the two cases
    // are kept apart.
    auto no_recipe = read_item_data(json(R"({"recipe":null})"));
    ASSERT_TRUE(no_recipe.has_value());
    EXPECT_FALSE(no_recipe->recipe.has_value());
    auto empty_recipe = read_item_data(json(R"({"recipe":[]})"));
    ASSERT_TRUE(empty_recipe.has_value());
    EXPECT_TRUE(empty_recipe->recipe.has_value());

    // In array form, "é" must still decode to one code point, and the third position gives the
    // name-length estimate.
    auto markers = read_text_markers(json(R"([["@", "é"], ["*"], 8])"));
    ASSERT_TRUE(markers.has_value());
    EXPECT_EQ(markers->special_characters, (std::vector<char32_t>{U'@', U'é'}));
    EXPECT_EQ(markers->estimated_player_name_length, 8u);

    // The repeated "x" collapses, leaving two names.
    auto set = read_set(json(R"([["x", "y", "x"]])"));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set_text(set->items), "x,y");

    // The extra "x" key in entry b is ignored, and the text-only entry a has no effect.
    auto fallbacks = read_portrait_fallbacks(json(R"({"a":"p_default","b":{"portrait":"p","effect":"shake","x":1}})"));
    ASSERT_TRUE(fallbacks.has_value());
    EXPECT_EQ(fallbacks->at("a").portrait, "p_default");
    EXPECT_FALSE(fallbacks->at("a").effect.has_value());
    EXPECT_EQ(fallbacks->at("b").effect, "shake");
}

// The lookup is case-sensitive: "Quests" gets kOtherTemplateKey while "quests" maps to index 4.
TEST(GameRecords, TemplateKeyIndex) {
    EXPECT_EQ(auto_generating_template_index("single_npc_data"), 0u);
    EXPECT_EQ(auto_generating_template_index("all_items"), 7u);
    EXPECT_EQ(auto_generating_template_index("quests"), 4u);
    EXPECT_EQ(auto_generating_template_index("Quests"), kOtherTemplateKey);
    EXPECT_EQ(auto_generating_template_index(""), kOtherTemplateKey);
}

}  // namespace
}  // namespace velmora::static_world::records
