/*
 * Implements the name checks used by dialogue sources. The direct checks compare a text with one
 * set or map and, on a miss, build an `UnexpectedVariant` listing its names. Validator kinds go
 * through `kCheckers`, a compile-time table of `ValueChecker`s indexed by kind. Each checker type
 * supplies a static `test` and `list` over one part of the program, and `checker` pairs them with
 * `check_with`, which adds the kind's name and caps the listed values at five.
 */
#include "t2/action/stringer.hpp"

#include <array>
#include <set>

namespace t2::stringer {

namespace {

// The cap on listed values for validator and point failures; typed ids and the NPC animation and
// outfit checks pass no cap.
constexpr uint64_t kValueListLimit = 5;
constexpr uint64_t kPointListLimit = 5;

// Moves each string out of the set by extracting its node; the iterator is advanced before
// `extract` invalidates it. The set's order is kept, so the list comes out in byte order with no
// duplicates.
std::vector<std::string> set_to_list(std::set<std::string, std::less<>> set) {
    std::vector<std::string> out;
    out.reserve(set.size());
    for (auto it = set.begin(); it != set.end();) out.push_back(std::move(set.extract(it++).value()));
    return out;
}

// A checker over one of the program's name sets.
template <NameSet Program::*Set>
struct SetChecker {
    // The member pointer picks the set, so one template serves items, barks, cutscenes,
    // activities, routines, skills and time-of-day names.
    static bool test(const Program& program, std::string_view value) { return (program.*Set).contains(value); }
    static std::vector<std::string> list(const Program& program) { return names_of(program.*Set); }
};

struct NpcChecker {
    static bool test(const Program& program, std::string_view value) { return program.npcs.names.contains(value); }
    static std::vector<std::string> list(const Program& program) { return names_of(program.npcs.names); }
};

// Any NPC's set of animations or outfits.
template <NameSet NpcRecord::*Set>
struct NpcUnionChecker {
    // A value passes if any one NPC has it. The list unites all NPCs' sets, so {"idle", "walk"}
    // and {"idle"} give "idle", "walk".
    static bool test(const Program& program, std::string_view value) {
        for (const auto& entry : program.npcs.by_name)
            if ((entry.second.*Set).contains(value)) return true;
        return false;
    }
    static std::vector<std::string> list(const Program& program) {
        std::set<std::string, std::less<>> all;
        for (const auto& entry : program.npcs.by_name) all.insert((entry.second.*Set).begin(), (entry.second.*Set).end());
        return set_to_list(std::move(all));
    }
};

struct LocationChecker {
    static bool test(const Program& program, std::string_view value) {
        return program.locations.by_id.contains(value);
    }
    static std::vector<std::string> list(const Program& program) { return names_of(program.locations.by_id); }
};

struct BuildingChecker {
    // Locations without a building are skipped. Several locations may share one building, and the
    // set lists it once.
    static bool test(const Program& program, std::string_view value) {
        for (const auto& entry : program.locations.by_id)
            if (entry.second.building && *entry.second.building == value) return true;
        return false;
    }
    static std::vector<std::string> list(const Program& program) {
        std::set<std::string, std::less<>> all;
        for (const auto& entry : program.locations.by_id)
            if (entry.second.building) all.insert(*entry.second.building);
        return set_to_list(std::move(all));
    }
};

struct TrellisPointChecker {
    static bool test(const Program& program, std::string_view value) {
        return program.locations.points.contains(value);
    }
    static std::vector<std::string> list(const Program& program) { return names_of(program.locations.points); }
};

struct ZoneChecker {
    static bool test(const Program& program, std::string_view value) {
        // Zone names are the map's values, not its keys, so the test scans every entry and the
        // list removes repeats.
        for (const auto& entry : program.zones)
            if (entry.second == value) return true;
        return false;
    }
    static std::vector<std::string> list(const Program& program) {
        std::set<std::string, std::less<>> all;
        for (const auto& entry : program.zones) all.insert(entry.second);
        return set_to_list(std::move(all));
    }
};

struct WeatherChecker {
    static bool test(const Program& program, std::string_view value) { return program.weather.contains(value); }
    static std::vector<std::string> list(const Program& program) { return names_of(program.weather); }
};

template <class Checker>
anvil::Result<void, UnexpectedVariant> check_with(const Program& program, std::string_view value,
                                                  const CheckContext& context) {
    // On a miss the failure carries the context's kind name, the value and the checker's full
    // list, at most five of which are listed.
    if (Checker::test(program, value)) return {};
    return anvil::unexpected(UnexpectedVariant(std::string(validator_kind_name(context.kind)), std::string(value),
                                               Checker::list(program), kValueListLimit));
}

template <class Checker>
constexpr ValueChecker checker() {
    // All three pointers point to static functions, which lets `kCheckers` be built at compile
    // time.
    return ValueChecker{&check_with<Checker>, &Checker::test, &Checker::list};
}

// By validator code.
constexpr std::array<ValueChecker, kValidatorKindCount> kCheckers = {
    checker<NpcChecker>(),
    checker<NpcUnionChecker<&NpcRecord::cycles>>(),
    checker<NpcUnionChecker<&NpcRecord::outfits>>(),
    checker<LocationChecker>(),
    checker<BuildingChecker>(),
    checker<TrellisPointChecker>(),
    checker<ZoneChecker>(),
    checker<SetChecker<&Program::items>>(),
    checker<SetChecker<&Program::barks>>(),
    checker<WeatherChecker>(),
    checker<SetChecker<&Program::cutscenes>>(),
    checker<SetChecker<&Program::activities>>(),
    checker<SetChecker<&Program::routines>>(),
    checker<SetChecker<&Program::skills>>(),
    checker<SetChecker<&Program::time_of_day_names>>(),
};

}  // namespace

std::optional<UnexpectedVariant> check_name(const NameSet& list, std::string_view kind, std::string_view text,
                                            std::optional<uint64_t> limit) {
    if (list.contains(text)) return std::nullopt;
    return UnexpectedVariant(std::string(kind), std::string(text), names_of(list), limit);
}

anvil::Result<Point, UnexpectedVariant> check_point(const NameMap<Point>& index, std::string_view text) {
    // The index is keyed by the whole "location/point" text, and the failure lists those texts, at
    // most five.
    auto it = index.find(text);
    if (it != index.end()) return it->second;
    return anvil::unexpected(UnexpectedVariant("point", std::string(text), names_of(index), kPointListLimit));
}

anvil::Result<void, UnexpectedVariant> check_npc_animation(const NpcRecord& npc, std::string_view animation) {
    // The kind names differ: "animation_cycles" here, "outfit" for outfits.
    if (auto problem = check_name(npc.cycles, "animation_cycles", animation)) return anvil::unexpected(std::move(*problem));
    return {};
}

anvil::Result<void, UnexpectedVariant> check_npc_outfit(const NpcRecord& npc, std::string_view outfit) {
    if (auto problem = check_name(npc.outfits, "outfit", outfit)) return anvil::unexpected(std::move(*problem));
    return {};
}

anvil::Result<BubbleKind, UnexpectedVariant> parse_bubble_kind(std::string_view text) {
    // Each name is accepted only in lower case or with a capital first letter, so "THOUGHT" fails;
    // the failure offers only "thought" and "speech".
    if (text == "thought" || text == "Thought" || text == "think" || text == "Think") return BubbleKind::Thought;
    if (text == "speech" || text == "Speech" || text == "talk" || text == "Talk") return BubbleKind::Speech;
    return anvil::unexpected(
        UnexpectedVariant("speech_bubble", std::string(text), std::vector<std::string>{"thought", "speech"}));
}

CheckContext check_context(const ResolutionScope& scope, ValidatorKind kind) {
    // `npc` is set only when the scope's "npc" fact is a string; the view points into that fact.
    CheckContext context{std::nullopt, kind};
    if (const WorldFact* npc = scope.get("npc"))
        if (const std::string* name = npc->if_string()) context.npc = *name;
    return context;
}

// `kind` is used directly as the index, so the entry order in `kCheckers` must follow the
// `ValidatorKind` codes.
const ValueChecker& value_checker(ValidatorKind kind) { return kCheckers[size_t(kind)]; }

anvil::Result<void, UnexpectedVariant> check_building(const Program& program, std::string_view value,
                                                      const CheckContext& context) {
    // The same check that `kCheckers` gives for buildings, for callers that name this kind
    // directly.
    return check_with<BuildingChecker>(program, value, context);
}

anvil::Result<void, UnexpectedVariant> check_trellis_point(const Program& program, std::string_view value,
                                                           const CheckContext& context) {
    // The same check that `kCheckers` gives for trellis points, for callers that name this kind
    // directly.
    return check_with<TrellisPointChecker>(program, value, context);
}

}  // namespace t2::stringer
