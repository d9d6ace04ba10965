#pragma once
// The dialogue compiler's static data (`Program`), read by every compile step and handed on to
// the runtime with the compiled conversations and schedules (`CompiledDialogue`), and the
// loader's record it is built from (`ProgramInputs`). Maps and sets are ordered by key, so
// anything listed from them (such as the possible values of a diagnostic) comes out the same
// on every run.

#include <array>
#include <initializer_list>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/program/point.hpp"
#include "t2/facts/world_fact.hpp"

namespace t2 {

// A set of names, listed in byte order and looked up by hash: the compile steps test membership
// far more often than they list the names.
class NameSet {
    using Ordered = std::set<std::string, std::less<>>;

public:
    using value_type = std::string;
    using const_iterator = Ordered::const_iterator;
    using iterator = const_iterator;

    NameSet() = default;
    NameSet(std::initializer_list<std::string> names) : NameSet(names.begin(), names.end()) {}
    template <class It>
    NameSet(It first, It last) {
        insert(first, last);
    }

    // Adds the name unless present; true when it was new.
    bool insert(std::string name) {
        if (!hashed_.insert(name).second) return false;
        ordered_.insert(std::move(name));
        return true;
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(std::string(*first));
    }

    bool contains(std::string_view name) const { return hashed_.find(name) != hashed_.end(); }
    size_t size() const { return ordered_.size(); }
    bool empty() const { return ordered_.empty(); }
    const_iterator begin() const { return ordered_.begin(); }
    const_iterator end() const { return ordered_.end(); }

    friend bool operator==(const NameSet& a, const NameSet& b) { return a.ordered_ == b.ordered_; }

private:
    Ordered ordered_;
    std::unordered_set<std::string, FactNameHash, std::equal_to<>> hashed_;
};

template <class V>
using NameMap = std::map<std::string, V, std::less<>>;

// The names of a set, or the keys of a map, in order: the possible values of a diagnostic.
inline std::vector<std::string> names_of(const NameSet& names) {
    return std::vector<std::string>(names.begin(), names.end());
}
template <class V>
std::vector<std::string> names_of(const NameMap<V>& map) {
    std::vector<std::string> out;
    out.reserve(map.size());
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
}

// The kinds of value an initial fact's validator names, by code.
enum class ValidatorKind : uint8_t {
    Npc = 0,
    Animation = 1,
    Outfit = 2,
    Location = 3,
    Building = 4,
    TrellisPoint = 5,
    Zone = 6,
    Item = 7,
    Bark = 8,
    Weather = 9,
    Cutscene = 10,
    Activity = 11,
    Routine = 12,
    Skill = 13,
    TimeOfDay = 14,
};

inline constexpr size_t kValidatorKindCount = 15;

// The names the initial facts' `validator` uses, by code; also the kind names of the value checks.
inline constexpr std::array<std::string_view, kValidatorKindCount> kValidatorKindNames = {
    "npc",  "animation", "outfit",   "location", "building", "trellis_point", "zone",       "item",
    "bark", "weather",   "cutscene", "activity", "routine",  "skill",         "time_of_day",
};

inline std::string_view validator_kind_name(ValidatorKind kind) { return kValidatorKindNames[size_t(kind)]; }

// `NpcTag` names as bits (townsfolk 1, vendor 2, ... all 2047).
using NpcTagBits = uint16_t;

struct Birthday {
    uint8_t season = 0;  // spring 0, summer 1, fall 2, winter 3
    uint8_t day = 1;     // 1 to 28
};

struct NpcRecord {
    NameSet accepted_names;
    std::optional<Birthday> birthday;
    NameSet outfits;
    NameSet cycles;  // animation cycle names
    NameSet portraits;
    NpcTagBits tags = 0;
};

struct NpcTable {
    NameMap<NpcRecord> by_name;   // canonical NPC name → record
    NameMap<std::string> names;  // accepted name → canonical NPC name
};

struct SpeakerTable {
    NameSet names;                 // every NPC key and every cameo key
    NameMap<std::string> aliases;  // accepted name → speaker name
};

struct LocationRecord {
    std::string room_name;
    std::optional<std::string> building;
    bool outdoor = false;
    NameSet points;       // trellis points without a prop name
    NameSet prop_points;  // trellis points with one
};

struct LocationTables {
    NameMap<LocationRecord> by_id;
    NameMap<Point> points;         // "location/point" of each location's `points`
    NameMap<Point> action_points;  // "location/point" of each location's `prop_points`
    NameSet allowed_overlaps;
};

struct PortraitFallback {
    std::string portrait;
    std::optional<std::string> effect;
};

struct InitFact {
    WorldFact value;
    uint64_t priority_value = 0;
    std::optional<ValidatorKind> validator;
};

struct TextConstraints {
    std::vector<char32_t> special_characters;  // take no room and are never brackets
    std::vector<std::string> markers;           // the known marker names
    uint64_t max_width = 0;
    uint64_t max_lines = 0;
};

// Text constraints with the estimated length of the player's name.
struct TextSettings {
    TextConstraints constraints;
    uint64_t player_name_length = 0;
};

inline constexpr size_t kTimeOfDayHours = 30;

struct Program {
    NpcTable npcs;
    SpeakerTable speakers;
    LocationTables locations;
    NameMap<std::string> zones;  // "location/point" → zone name
    NameMap<PortraitFallback> portrait_fallbacks;
    NameSet items;
    NameSet recipes;
    NameSet barks;
    NameMap<std::string> weather;
    NameSet cutscenes;
    NameSet activities;
    NameSet routines;
    NameSet dialogue_effects;
    NameSet skills;
    NameSet time_of_day_names;
    NameSet props;
    std::array<std::string, kTimeOfDayHours> time_of_day;  // the time-of-day name of hours 0 to 29
    std::unordered_map<char32_t, uint32_t> char_widths;    // pixel width in the dialogue font
    TextSettings line_text;
    TextSettings prompt_text;
    NameMap<InitFact> init_facts;
};

// The loader's record of the dialogue asset's static data.
struct CameoData {
    std::string speaker_name;
    NameSet outfits;
    NameSet cycles;
    NameSet portraits;
};

struct TextMarkers {
    std::vector<char32_t> special_characters;
    std::vector<std::string> markers;
    uint64_t estimated_player_name_length = 0;
};

struct ProgramInputs {
    NameMap<NpcRecord> npc_files;  // NPC key → its file's data
    NameMap<CameoData> cameo_files;
    NameMap<LocationRecord> locations;
    NameSet allowed_overlaps;
    NameMap<std::string> zones;
    NameMap<PortraitFallback> portrait_fallbacks;
    NameSet items;
    NameSet recipes;
    NameSet barks;
    NameSet cutscenes;
    NameSet activities;
    NameSet routines;
    NameSet dialogue_effects;
    NameSet skills;
    NameSet time_of_day_names;
    NameSet props;
    NameMap<std::string> weather;
    std::array<std::string, kTimeOfDayHours> time_of_day;
    std::unordered_map<char32_t, uint32_t> char_widths;
    TextMarkers text_markers;
    uint64_t textbox_pixel_width = 0;
    uint64_t prompt_pixel_width = 0;
    NameMap<InitFact> init_facts;
};

// The program from the loader's data. Tables keyed by name are moved over as they are; the derived
// ones (accepted names, speakers, point indexes, text settings) are built here. Where two NPCs
// accept the same name, the NPC whose key sorts later keeps it, with a WARN naming both.
Program build_program(ProgramInputs inputs);

// The failure of `check_init_validator`.
inline constexpr std::string_view kUnexpectedValidation = "unexpected validation";

// The validator kind an initial fact's `validator` names: exactly one of `kValidatorKindNames`
// (case matters), else "unexpected validation".
anvil::Result<ValidatorKind, std::string> check_init_validator(std::string_view text);


}  // namespace t2
