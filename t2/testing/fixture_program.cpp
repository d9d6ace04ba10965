/*
 * Reads the fixture program's TOML into ProgramInputs with toml++ and builds a Program from it.
 * Reading is lenient: missing keys fall back to 0, empty, false or other set defaults, and entries
 * of the wrong type are skipped. Only four things stop the process through anvil::fatal: text that
 * does not parse, a character entry that is not exactly one character, an unknown validator, and a
 * missing file. shared_fixture_program builds once per process and hands out the same Program
 * thereafter.
 */
#include "t2/testing/fixture_program.hpp"

#include <toml++/toml.h>

#include <fstream>
#include <sstream>

#include "anvil/util/fatal.hpp"
#include "anvil/stdlib/utf8.hpp"

namespace t2::test_support {

namespace {

// A missing node or non-array gives an empty set; non-string elements are dropped.
NameSet name_set(const toml::node_view<const toml::node>& node) {
    NameSet out;
    if (const toml::array* array = node.as_array())
        for (const toml::node& element : *array)
            if (auto text = element.value<std::string>()) out.insert(*text);
    return out;
}

// Unlike name_set, this keeps order and duplicates, which time_of_day and the marker lists rely
// on.
std::vector<std::string> name_list(const toml::node_view<const toml::node>& node) {
    std::vector<std::string> out;
    if (const toml::array* array = node.as_array())
        for (const toml::node& element : *array)
            if (auto text = element.value<std::string>()) out.push_back(*text);
    return out;
}

// The whole text must decode as one code point. A two-byte "é" passes; "ab" stops because a
// decoded length of 1 is not 2.
char32_t only_char(std::string_view text) {
    if (text.empty()) anvil::fatal("fixture character is empty");
    anvil::stdlib::utf8::Decoded c = anvil::stdlib::utf8::decode_first(text);
    if (c.length != text.size()) anvil::fatal("fixture character `" + std::string(text) + "` is not one character");
    return c.code_point;
}

NpcRecord npc_record(const toml::table& table) {
    toml::node_view<const toml::node> node(table);
    NpcRecord npc;
    npc.accepted_names = name_set(node["names"]);
    npc.outfits = name_set(node["outfits"]);
    npc.cycles = name_set(node["cycles"]);
    npc.portraits = name_set(node["portraits"]);
    // The tag bits are given as a raw integer; a missing key means no tags.
    npc.tags = NpcTagBits(node["tags"].value_or(int64_t{0}));
    if (const toml::table* birthday = node["birthday"].as_table()) {
        toml::node_view<const toml::node> b(*birthday);
        // A birthday without keys is season 0, day 1. Values are cut to uint8_t, so 300 becomes
        // 44.
        npc.birthday = Birthday{uint8_t(b["season"].value_or(int64_t{0})), uint8_t(b["day"].value_or(int64_t{1}))};
    }
    return npc;
}

InitFact init_fact(const toml::table& table) {
    toml::node_view<const toml::node> node(table);
    InitFact fact;
    // The kinds are tried in order: an `i64` key, then a string `value`, then a numeric `value`
    // narrowed to float. With none of them, the default value stays.
    if (auto i = node["i64"].value<int64_t>()) fact.value = WorldFact::i64(*i);
    else if (auto text = node["value"].value<std::string>()) fact.value = WorldFact::string(*text);
    else if (auto number = node["value"].value<double>()) fact.value = WorldFact::f32(float(*number));
    // Priority defaults to 1.
    fact.priority_value = uint64_t(node["priority"].value_or(int64_t{1}));
    if (auto validator = node["validator"].value<std::string>()) {
        // The checker's error text is carried into the fatal message.
        auto kind = check_init_validator(*validator);
        if (!kind) anvil::fatal("fixture validator `" + *validator + "`: " + kind.error());
        fact.validator = *kind;
    }
    return fact;
}

}  // namespace

ProgramInputs read_program_inputs(std::string_view toml_text) {
    toml::table root;
    try {
        // toml::parse reports bad text by throwing; the exception is turned into a fatal stop
        // naming the parser's description.
        root = toml::parse(toml_text);
    } catch (const toml::parse_error& error) {
        anvil::fatal("fixture program inputs do not read: " + std::string(error.description()));
    }
    toml::node_view<const toml::node> r(root);
    ProgramInputs in;
    // Missing widths read as 0.
    in.textbox_pixel_width = uint64_t(r["textbox_pixel_width"].value_or(int64_t{0}));
    in.prompt_pixel_width = uint64_t(r["prompt_pixel_width"].value_or(int64_t{0}));
    in.items = name_set(r["items"]);
    in.recipes = name_set(r["recipes"]);
    in.barks = name_set(r["barks"]);
    in.cutscenes = name_set(r["cutscenes"]);
    in.activities = name_set(r["activities"]);
    in.routines = name_set(r["routines"]);
    in.dialogue_effects = name_set(r["dialogue_effects"]);
    in.skills = name_set(r["skills"]);
    in.props = name_set(r["props"]);
    in.allowed_overlaps = name_set(r["allowed_overlaps"]);

    std::vector<std::string> hours = name_list(r["time_of_day"]);
    // The time-of-day array has a fixed size. Slots beyond the given list become "night", and
    // extra names are ignored; with 3 names, slot 3 onward read "night".
    for (size_t i = 0; i < in.time_of_day.size(); ++i) in.time_of_day[i] = i < hours.size() ? hours[i] : "night";
    // The name set is built from the filled array, so padding adds "night" and repeated names
    // collapse.
    in.time_of_day_names = NameSet(in.time_of_day.begin(), in.time_of_day.end());

    if (const toml::table* weather = r["weather"].as_table())
        for (const auto& [key, value] : *weather) in.weather.emplace(std::string(key.str()), value.value_or(std::string()));

    in.text_markers.markers = name_list(r["text_markers"]["markers"]);
    for (const std::string& c : name_list(r["text_markers"]["special_characters"]))
        in.text_markers.special_characters.push_back(only_char(c));
    in.text_markers.estimated_player_name_length =
        uint64_t(r["text_markers"]["estimated_player_name_length"].value_or(int64_t{0}));

    // The `ascii` width covers printable ASCII, 0x20 to 0x7E. The `widths` table is applied after
    // it, so its entries override.
    if (auto ascii = r["char_widths"]["ascii"].value<int64_t>())
        for (char32_t c = 0x20; c < 0x7f; ++c) in.char_widths[c] = uint32_t(*ascii);
    if (const toml::table* widths = r["char_widths"]["widths"].as_table())
        for (const auto& [key, value] : *widths) in.char_widths[only_char(key.str())] = uint32_t(value.value_or(int64_t{0}));

    if (const toml::table* npcs = r["npcs"].as_table())
        for (const auto& [key, value] : *npcs)
            if (const toml::table* npc = value.as_table()) in.npc_files.emplace(std::string(key.str()), npc_record(*npc));

    if (const toml::table* cameos = r["cameos"].as_table()) {
        for (const auto& [key, value] : *cameos) {
            const toml::table* table = value.as_table();
            if (!table) continue;
            toml::node_view<const toml::node> c(*table);
            CameoData cameo;
            // A cameo without `speaker` speaks under its own key.
            cameo.speaker_name = c["speaker"].value_or(std::string(key.str()));
            cameo.outfits = name_set(c["outfits"]);
            cameo.cycles = name_set(c["cycles"]);
            cameo.portraits = name_set(c["portraits"]);
            in.cameo_files.emplace(std::string(key.str()), std::move(cameo));
        }
    }

    if (const toml::table* locations = r["locations"].as_table()) {
        for (const auto& [key, value] : *locations) {
            const toml::table* table = value.as_table();
            if (!table) continue;
            toml::node_view<const toml::node> l(*table);
            LocationRecord location;
            location.room_name = l["room"].value_or(std::string());
            // `building` is set only when given as a string, so its default stays otherwise.
            if (auto building = l["building"].value<std::string>()) location.building = *building;
            location.outdoor = l["outdoor"].value_or(false);
            location.points = name_set(l["points"]);
            location.prop_points = name_set(l["prop_points"]);
            in.locations.emplace(std::string(key.str()), std::move(location));
        }
    }

    if (const toml::table* zones = r["zones"].as_table())
        for (const auto& [key, value] : *zones) in.zones.emplace(std::string(key.str()), value.value_or(std::string()));

    if (const toml::table* fallbacks = r["portrait_fallbacks"].as_table()) {
        for (const auto& [key, value] : *fallbacks) {
            const toml::table* table = value.as_table();
            if (!table) continue;
            toml::node_view<const toml::node> f(*table);
            PortraitFallback fallback;
            fallback.portrait = f["portrait"].value_or(std::string());
            // `effect` is likewise set only when it is a string.
            if (auto effect = f["effect"].value<std::string>()) fallback.effect = *effect;
            in.portrait_fallbacks.emplace(std::string(key.str()), std::move(fallback));
        }
    }

    if (const toml::table* facts = r["init_facts"].as_table())
        for (const auto& [key, value] : *facts)
            if (const toml::table* fact = value.as_table()) in.init_facts.emplace(std::string(key.str()), init_fact(*fact));
    return in;
}

// The path comes from the compile-time definition T2_FIXTURE_PROGRAM_FILE.
std::string fixture_program_path() { return T2_FIXTURE_PROGRAM_FILE; }

ProgramInputs fixture_program_inputs() {
    // The file is read in binary mode so bytes reach the parser unchanged.
    std::ifstream in(fixture_program_path(), std::ios::binary);
    if (!in) anvil::fatal("fixture program inputs missing: " + fixture_program_path());
    std::stringstream text;
    text << in.rdbuf();
    return read_program_inputs(text.str());
}

Program fixture_program() { return build_program(fixture_program_inputs()); }

const Program& shared_fixture_program() {
    // A function-local static is built on the first call only; every later call returns that same
    // Program.
    static const Program program = fixture_program();
    return program;
}

}  // namespace t2::test_support
