/*
 * Turns the loader's `ProgramInputs` into the compiler's `Program`. Name tables are derived from
 * the NPC and cameo files: accepted name to NPC key, then speaker aliases layered on top with
 * cameo keys. Point indexes keyed "location/point" are built from each location's two point sets.
 * The remaining tables are moved over unchanged, and the line and prompt text settings are filled
 * from the markers and pixel widths. `build_program` must derive each table before moving its
 * source out of `inputs`.
 */
#include "t2/program/program.hpp"

#include <limits>
#include <utility>

#include "t2/diagnostics/log.hpp"

namespace t2 {

namespace {

// Every accepted name → its NPC's key. The NPC files are visited in key order, so of two NPCs
// accepting one name the later key keeps it.
NameMap<std::string> accepted_names(const NameMap<NpcRecord>& npc_files) {
    NameMap<std::string> names;
    for (const auto& [key, npc] : npc_files) {
        for (const std::string& name : npc.accepted_names) {
            // `try_emplace` leaves an existing entry in place. When it reports a clash, the entry
            // is overwritten below. For example, if "alice" and then "bob" both accept "Al", "Al"
            // ends up mapping to "bob".
            auto [it, fresh] = names.try_emplace(name, key);
            if (fresh) continue;
            log_warn(compiler_log(), "npc `{}` accepts the name `{}` of npc `{}`; the name goes to `{}`", key, name,
                                     it->second, key);
            it->second = key;
        }
    }
    return names;
}

SpeakerTable speaker_table(const NameMap<std::string>& npc_names, const NameMap<NpcRecord>& npc_files,
                           const NameMap<CameoData>& cameo_files) {
    SpeakerTable speakers;
    // The aliases start as a copy of the accepted-name map, so every accepted NPC name is already
    // a speaker alias for its NPC key.
    speakers.aliases = npc_names;
    for (const auto& [key, cameo] : cameo_files) {
        // A cameo key becomes an alias for the cameo's speaker name, replacing any NPC alias of
        // the same text with a WARN.
        auto [it, fresh] = speakers.aliases.try_emplace(key, cameo.speaker_name);
        if (fresh) continue;
        log_warn(compiler_log(), "cameo `{}` replaces the speaker alias `{}` of npc `{}`", key, key, it->second);
        it->second = cameo.speaker_name;
    }
    // Speaker names are the union of the NPC keys and the cameo keys, and `NameSet` merges a key
    // that appears in both.
    for (const auto& entry : npc_files) speakers.names.insert(entry.first);
    for (const auto& entry : cameo_files) speakers.names.insert(entry.first);
    return speakers;
}

// "location/point" → the point, for one of the two point-name sets of every location.
NameMap<Point> point_index(const NameMap<LocationRecord>& locations, NameSet LocationRecord::*set) {
    NameMap<Point> index;
    for (const auto& [id, location] : locations) {
        for (const std::string& name : location.*set) {
            std::string key;
            key.reserve(id.size() + 1 + name.size());
            key += id;
            key += '/';
            key += name;
            // The hint speeds up insertion only when keys arrive in ascending order;
            // `emplace_hint` places the key correctly whatever its order. A key that is already
            // present keeps its first point.
            index.emplace_hint(index.end(), std::move(key), Point{id, name});
        }
    }
    return index;
}

}  // namespace

Program build_program(ProgramInputs inputs) {
    Program program;

    // The derived tables read `inputs.npc_files` and `inputs.locations`, so they must be built
    // before those maps are moved into the program.
    program.npcs.names = accepted_names(inputs.npc_files);
    program.speakers = speaker_table(program.npcs.names, inputs.npc_files, inputs.cameo_files);
    program.npcs.by_name = std::move(inputs.npc_files);

    program.locations.points = point_index(inputs.locations, &LocationRecord::points);
    program.locations.action_points = point_index(inputs.locations, &LocationRecord::prop_points);
    program.locations.by_id = std::move(inputs.locations);
    program.locations.allowed_overlaps = std::move(inputs.allowed_overlaps);

    program.zones = std::move(inputs.zones);
    program.portrait_fallbacks = std::move(inputs.portrait_fallbacks);
    program.weather = std::move(inputs.weather);
    program.char_widths = std::move(inputs.char_widths);
    program.init_facts = std::move(inputs.init_facts);

    program.items = std::move(inputs.items);
    program.recipes = std::move(inputs.recipes);
    program.barks = std::move(inputs.barks);
    program.cutscenes = std::move(inputs.cutscenes);
    program.activities = std::move(inputs.activities);
    program.routines = std::move(inputs.routines);
    program.dialogue_effects = std::move(inputs.dialogue_effects);
    program.skills = std::move(inputs.skills);
    program.time_of_day_names = std::move(inputs.time_of_day_names);
    program.props = std::move(inputs.props);
    program.time_of_day = std::move(inputs.time_of_day);

    // The settings below copy from this reference, so `inputs.text_markers` is left intact.
    const TextMarkers& markers = inputs.text_markers;
    program.line_text.constraints.special_characters = markers.special_characters;
    program.line_text.constraints.markers = markers.markers;
    program.line_text.constraints.max_width = inputs.textbox_pixel_width;
    // Dialogue lines are limited to three lines in the textbox. Prompts, below, have no real line
    // limit (the uint64 maximum) and get no special characters.
    program.line_text.constraints.max_lines = 3;
    program.line_text.player_name_length = markers.estimated_player_name_length;

    program.prompt_text.constraints.markers = markers.markers;
    program.prompt_text.constraints.max_width = inputs.prompt_pixel_width;
    program.prompt_text.constraints.max_lines = std::numeric_limits<uint64_t>::max();
    program.prompt_text.player_name_length = markers.estimated_player_name_length;
    return program;
}

anvil::Result<ValidatorKind, std::string> check_init_validator(std::string_view text) {
    // This is a linear search over the 15 names, and a name's index is its enum code. For example,
    // "zone" at index 6 gives `ValidatorKind::Zone`.
    for (size_t i = 0; i < kValidatorKindNames.size(); ++i)
        if (kValidatorKindNames[i] == text) return ValidatorKind(i);
    return anvil::unexpected(std::string(kUnexpectedValidation));
}

}  // namespace t2
