#pragma once
// The records of the characters' tunable files: one file per NPC (`NpcFile`), one per cameo
// character (`CameoFile`), and the portrait fallback table.

#include <optional>
#include <string>
#include <vector>

#include "velmora/static_world/records/record_reader.hpp"

namespace velmora::static_world::records {

struct NpcBirthday {
    std::string season;
    uint64_t day = 0;
};

struct NpcFile {
    std::string name;
    NpcBirthday birthday;
    std::optional<t2::NameSet> outfits;
    std::optional<t2::NameMap<JsonValue>> cycles;  // cycle name → its value, kept as read
    t2::NameMap<std::vector<std::string>> portraits;
    t2::NpcTagBits tags = 0;
};

struct CameoFile {
    std::optional<t2::NameSet> outfits;
    std::optional<t2::NameMap<JsonValue>> cycles;
    t2::NameMap<std::vector<std::string>> portraits;
};

RecordResult<NpcBirthday> read_npc_birthday(const JsonValue& value);
RecordResult<NpcFile> read_npc_file(const JsonValue& value);
RecordResult<CameoFile> read_cameo_file(const JsonValue& value);

// One tag name or a sequence of them, as the union of their bits.
RecordResult<t2::NpcTagBits> read_npc_tags(const JsonValue& value);

// How a value shows in the portrait fallback message: `Integer(5)`, `Float(1.5)`, `Boolean(true)`,
// `Array([Integer(1), String("a")])`.
std::string toml_debug_text(const JsonValue& value);

// The portrait fallback table: name → a text (the portrait) or a table {portrait, effect?}. Any
// other kind is "unexpected {debug} in a portrait fallback file".
RecordResult<t2::PortraitFallback> read_portrait_fallback_entry(const JsonValue& value);
RecordResult<t2::NameMap<t2::PortraitFallback>> read_portrait_fallbacks(const JsonValue& value);

}  // namespace velmora::static_world::records
