/*
 * Builds the dialogue database's initial fact table. generate_init_facts walks the asset's
 * template tables in a fixed order and gathers each table's domain of members, either from the
 * tunable files or from the given NPC and item sets. generate then parses and checks a table's
 * templates once through prepare and resolves them for each member against one shared scratch fact
 * map that holds the current member's name. Template values and initial_data entries pass through
 * validate_init_fact. It logs content problems on the Collection and gives no fact for them, but
 * returns an error for entries that end the load. Festival dates and NPC birthdays are computed
 * directly, and every fact lands in one name map by insert_or_assign, so the last writer of a name
 * wins.
 */
#include "velmora/static_world/t2_asset/init_facts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "t2/facts/date_time.hpp"
#include "t2/facts/fact_parser.hpp"
#include "t2/facts/template_string.hpp"
#include "velmora/static_world/records/world_records.hpp"
#include "velmora/static_world/t2_asset/npc_data.hpp"

namespace velmora::static_world::t2_asset {

namespace {

using kiln::kla::TomlKind;
using kiln::kla::TomlValue;
using Kind = JsonValue::Kind;

constexpr std::string_view kInitFile = "t2_init.toml";

using FactEntry = std::pair<std::string, TomlValue>;

// A template table's entries in ascending key order.
std::vector<const FactEntry*> sorted_entries(const assets::FactTable& table) {
    // Holds pointers into table.entries rather than copies, so the result is valid only while the
    // table lives unchanged. std::sort is not stable, so entries with equal keys come out in no
    // fixed order.
    std::vector<const FactEntry*> out;
    out.reserve(table.entries.size());
    for (const FactEntry& entry : table.entries) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const FactEntry* a, const FactEntry* b) { return a->first < b->first; });
    return out;
}

// One template entry, read once for all members of its domain.
struct PreparedEntry {
    // Views the key string inside the template table's entry, so a PreparedEntry must not outlive
    // the table it was prepared from.
    std::string_view key;
    t2::Template name;
    t2::InitFact fact;
    // Set only when text values are resolved and the value is a string. Its resolved form then
    // replaces the value separately for each member.
    std::optional<t2::Template> text_value;  // a text value that is itself resolved (NPC templates)
};

ErrorReport template_error(std::string_view table, std::string_view key, const t2::T2Error& error) {
    return ErrorReport(
        fmt::format("template `{}` in `auto_generated.{}` of the dialogue asset: {}", key, table, error.message()));
}

// The entries of one template table: keys parsed, values read (rejected ones left out).
LoadResult<std::vector<PreparedEntry>> prepare(std::string_view table_name, const assets::FactTable& table,
                                               bool resolve_text_values, Collection& collection) {
    // A template that fails to parse, or a value error from validate_init_fact, ends the whole
    // load at once.
    std::vector<PreparedEntry> prepared;
    for (const FactEntry* entry : sorted_entries(table)) {
        auto name = t2::parse_template(entry->first);
        if (!name) return anvil::unexpected(template_error(table_name, entry->first, name.error()));
        auto fact = validate_init_fact(entry->second, collection, entry->first);
        if (!fact) return anvil::unexpected(std::move(fact).error());
        // No fact means the problem is already logged on the collection, so the entry is dropped
        // and the remaining entries are still prepared.
        if (!*fact) continue;
        PreparedEntry out{entry->first, std::move(*name), std::move(**fact), std::nullopt};
        if (resolve_text_values) {
            // Only string values become templates; any other value is copied unchanged to every
            // member.
            if (const std::string* text = out.fact.value.if_string()) {
                auto value = t2::parse_template(*text);
                if (!value) return anvil::unexpected(template_error(table_name, entry->first, value.error()));
                out.text_value = std::move(*value);
            }
        }
        prepared.push_back(std::move(out));
    }
    return prepared;
}

// Generates the facts of `table` for every member of `domain`, with the member's name in the
// scratch fact `binding`.
template <class Names>
LoadResult<void> generate(std::string_view table_name, const assets::FactTable& table, std::string_view binding,
                          const Names& domain, bool resolve_text_values, t2::FactMap& scratch,
                          t2::NameMap<t2::InitFact>& facts, Collection& collection) {
    // With no members or no templates, prepare is not run at all, so that table's templates are
    // neither parsed nor checked.
    if (domain.empty() || table.entries.empty()) return {};
    auto prepared = prepare(table_name, table, resolve_text_values, collection);
    if (!prepared) return anvil::unexpected(std::move(prepared).error());
    for (const auto& member : domain) {
        // Binds the member's name under `binding` before any template of the table is resolved.
        // For example, with binding "npc" and member "ada", "<npc>_friendship" resolves to
        // "ada_friendship".
        scratch.insert(binding, t2::WorldFact::string(std::string(member)));
        for (const PreparedEntry& entry : *prepared) {
            auto name = t2::resolve_template_to_string(entry.name, scratch);
            if (!name) return anvil::unexpected(template_error(table_name, entry.key, name.error()));
            // Each member gets its own copy of the prepared fact, so priority and validator are
            // shared, but a resolved text value replaces only this copy's value.
            t2::InitFact fact = entry.fact;
            if (entry.text_value) {
                auto value = t2::resolve_template_to_string(*entry.text_value, scratch);
                if (!value) return anvil::unexpected(template_error(table_name, entry.key, value.error()));
                fact.value = t2::WorldFact::string(std::move(*value));
            }
            // A name already produced, by this table or an earlier one, is overwritten, so later
            // tables and later members win.
            facts.insert_or_assign(std::move(*name), std::move(fact));
        }
    }
    // Removes the binding so the scratch map holds no member while the next table, which may use
    // another binding name, is resolved.
    scratch.remove(binding);
    return {};
}

LoadResult<const JsonValue::Object*> object_file(const FiddleValues& values, std::string_view key) {
    auto file = tunable_file(values, key);
    if (!file) return anvil::unexpected(std::move(file).error());
    if ((*file)->kind() != Kind::Object) return anvil::unexpected(file_error(key, "toml somehow not object"));
    return &(*file)->as_object();
}

// Accepts only whole numbers. A signed value is taken as is, and an unsigned one only if it fits
// in int64_t, so 2^63 and above give nothing. Any other kind, floats included, also gives nothing.
std::optional<int64_t> integer_of(const JsonValue& value) {
    if (value.kind() == Kind::Signed) return value.as_signed();
    if (value.kind() == Kind::Unsigned && value.as_unsigned() <= uint64_t(INT64_MAX)) return int64_t(value.as_unsigned());
    return std::nullopt;
}

LoadResult<void> generate_festivals(const assets::FactTable& templates, const FiddleValues& values,
                                    t2::NameMap<t2::InitFact>& facts) {
    static constexpr std::string_view kFile = "festivals";
    // The festivals file is read and checked to be a map before the templates are consulted. So a
    // missing or non-map file ends the load even when no festival template exists.
    auto file = tunable_file(values, kFile);
    if (!file) return anvil::unexpected(std::move(file).error());
    if ((*file)->kind() != Kind::Object)
        return anvil::unexpected(file_error(kFile, records::invalid_type(**file, "a map")));
    // Only the exact key "<festival>_festival_date" is recognised. The other entries of the
    // festivals template table are ignored, and this entry's own value is not used.
    const bool wanted = std::any_of(templates.entries.begin(), templates.entries.end(),
                                    [](const FactEntry& e) { return e.first == "<festival>_festival_date"; });
    if (!wanted) return {};
    for (const anvil::stdlib::JsonMember& festival : (*file)->as_object()) {
        // The "default" member of the file is skipped, so it needs no date table and gets no date
        // fact.
        if (festival.key == "default") continue;
        auto shape_error = [&] {
            return file_error(kFile, fmt::format("festival `{}` needs a `date` table with a text `season` and an "
                                                 "integer `day` from 1 to 28",
                                                 festival.key));
        };
        // Each lookup is guarded on its parent's kind. A festival that is not a table, or whose
        // date is not a table, leaves season and day null and falls to shape_error.
        const JsonValue* date = festival.value.kind() == Kind::Object ? festival.value.find("date") : nullptr;
        const JsonValue* season = date && date->kind() == Kind::Object ? date->find("season") : nullptr;
        const JsonValue* day = date && date->kind() == Kind::Object ? date->find("day") : nullptr;
        if (!season || season->kind() != Kind::String || !day) return anvil::unexpected(shape_error());
        const std::optional<int64_t> day_number = integer_of(*day);
        // The day must be whole and within 1 to 28; a day of 0, 29 or 3.5 ends the load with
        // shape_error.
        if (!day_number || *day_number < 1 || *day_number > 28) return anvil::unexpected(shape_error());
        auto index = t2::parse_season(season->as_string());
        if (!index)
            return anvil::unexpected(file_error(
                kFile, fmt::format("unexpected variant: `{}` of festival `{}` is not a season (spring, summer, fall, "
                                   "autumn, winter)",
                                   season->as_string(), festival.key)));
        // Midnight at the start of that day.
        const int64_t date_seconds = int64_t(*index * kSecondsPerSeason) + (*day_number - 1) * int64_t(kSecondsPerDay);
        // Festival dates get priority 1 and no validator, unlike the default of 2 for values read
        // from entries. For example, season index 2 and day 3 give 2 * kSecondsPerSeason + 2 *
        // kSecondsPerDay.
        facts.insert_or_assign(fmt::format("{}_festival_date", festival.key),
                               t2::InitFact{t2::WorldFact::i64(date_seconds), 1, std::nullopt});
    }
    return {};
}

LoadResult<void> generate_npc_facts(const assets::FactTable& templates, const t2::NameMap<t2::NpcRecord>& npcs,
                                    t2::FactMap& scratch, t2::NameMap<t2::InitFact>& facts, Collection& collection) {
    static constexpr std::string_view kBirthday = "<npc>_birthday";
    assets::FactTable others;
    bool birthdays = false;
    // Separates the birthday template, which is computed from each NPC's record; the other
    // templates go through generate in the local copy `others`.
    for (const FactEntry& entry : templates.entries) {
        if (entry.first == kBirthday)
            birthdays = true;
        else
            others.entries.push_back(entry);
    }
    // NPCs without a birthday get no fact. Birthdays are inserted before the other NPC templates
    // run, so a template producing the same name replaces them.
    if (birthdays) {
        for (const auto& [key, npc] : npcs)
            if (npc.birthday)
                facts.insert_or_assign(
                    fmt::format("{}_birthday", key),
                    t2::InitFact{t2::WorldFact::i64(int64_t(birthday_seconds(*npc.birthday))), 1, std::nullopt});
    }
    // The domain is views of the NPC map's keys, valid while `npcs` lives. `others` must stay
    // alive through generate because the prepared entries view its keys.
    std::vector<std::string_view> keys;
    keys.reserve(npcs.size());
    for (const auto& entry : npcs) keys.push_back(entry.first);
    // NPC templates are the only ones that resolve text values, so their string values are
    // themselves treated as templates and resolved for each NPC.
    return generate("single_npc_data", others, "npc", keys, true, scratch, facts, collection);
}

}  // namespace

LoadResult<std::optional<t2::InitFact>> validate_init_fact(const TomlValue& entry, Collection& collection,
                                                           std::string_view fact_name) {
    using Out = std::optional<t2::InitFact>;
    // A bare value gets the default priority of 2 and no validator.
    auto plain = [](t2::WorldFact value) { return Out(t2::InitFact{std::move(value), kDefaultPriorityValue, {}}); };
    switch (entry.kind()) {
        case TomlKind::String:
            // The exact text "undefined" maps to the undefined fact; every other string becomes a
            // string fact.
            if (entry.as_string() == "undefined") return plain(t2::WorldFact::undefined());
            return plain(t2::WorldFact::string(entry.as_string()));
        case TomlKind::Integer: return plain(t2::WorldFact::i64(entry.as_integer()));
        case TomlKind::Float: {
            const std::optional<float> number = t2::finite_f32(entry.as_float());
            if (!number)
                return anvil::unexpected(ErrorReport(fmt::format(
                    "`{}` in `{}` is not a finite number (found {})", fact_name, kInitFile, entry.found())));
            return plain(t2::WorldFact::f32(*number));
        }
        // Booleans are stored as floats: true becomes 1.0 and false becomes 0.0.
        case TomlKind::Boolean: return plain(t2::WorldFact::f32(entry.as_boolean() ? 1.0f : 0.0f));
        case TomlKind::DateTime:
            collection.problem(fmt::format(
                "error: `{}` in `t2_init.toml` set to an datetime -- datetimes are not supported.", fact_name));
            // Date-times and arrays are logged as problems and give no fact. The load continues,
            // but the cleared flag makes collect_t2_data fail at its end.
            return Out{};
        case TomlKind::Array:
            collection.problem(
                fmt::format("error: `{}` in `t2_init.toml` set to an array -- arrays are not supported.", fact_name));
            return Out{};
        case TomlKind::Table: break;
    }

    const TomlValue* value = entry.find("value");
    if (!value) {
        collection.problem(fmt::format("missing `value` in `{}`", fact_name));
        return Out{};
    }
    // The inner value is validated recursively, with "/value" appended to the name for its
    // messages. A nested table is accepted there too.
    auto inner = validate_init_fact(*value, collection, fmt::format("{}/value", fact_name));
    if (!inner || !*inner) return inner;
    t2::InitFact fact = std::move(**inner);
    // Any priority or validator set by a nested table is discarded here; only this outer table's
    // keys set them.
    fact.priority_value = kDefaultPriorityValue;
    fact.validator.reset();

    // A validator that is not a string is only a logged problem, but a string naming no known
    // validator ends the load.
    if (const TomlValue* validator = entry.find("validator")) {
        if (!validator->is(TomlKind::String)) {
            collection.problem("unexpected type for `validator` -- please use `string`.");
            return Out{};
        }
        auto kind = t2::check_init_validator(validator->as_string());
        if (!kind)
            return anvil::unexpected(ErrorReport(fmt::format("{}: `{}` is not a validator (fact `{}` in `{}`)",
                                                             kind.error(), validator->as_string(), fact_name,
                                                             kInitFile)));
        fact.validator = *kind;
    }
    if (const TomlValue* priority = entry.find("priority_value")) {
        if (!priority->is(TomlKind::Integer)) {
            collection.problem(fmt::format("error: `priority_value` of `{}` in `{}` must be an integer, found {}",
                                           fact_name, kInitFile, priority->found()));
            return Out{};
        }
        const int64_t weight = priority->as_integer();
        // A negative priority gets only a warning and is clamped to 0; for example, -3 becomes 0
        // while the collection stays ok.
        if (weight < 0) {
            collection.warn(fmt::format("{} has a priority_value of `{}` -- negative values don't make sense.",
                                        fact_name, weight));
            fact.priority_value = 0;
        } else {
            fact.priority_value = uint64_t(weight);
        }
    }
    return Out(std::move(fact));
}

LoadResult<t2::NameMap<t2::InitFact>> generate_init_facts(const InitFactSources& sources, const FiddleValues& values,
                                                          Collection& collection) {
    const assets::AutoGeneratingTemplates& templates = sources.asset.auto_generated;
    // One scratch map serves every table. Each generate call adds and removes its own binding, so
    // "item_name" can serve both the museum item and all-items tables.
    t2::FactMap scratch;
    t2::NameMap<t2::InitFact> facts;

    // An error from any step ends the load, while logged problems only clear the collection flag,
    // which the caller checks later.
    if (auto r = generate_festivals(templates.festivals, values, facts); !r) return anvil::unexpected(std::move(r).error());
    if (auto r = generate_npc_facts(templates.single_npc_data, sources.npcs, scratch, facts, collection); !r)
        return anvil::unexpected(std::move(r).error());

    // Collects the items of every set in all four wings. Because this is a set, an item found in
    // several sets or wings becomes one member.
    t2::NameSet museum_items;
    for (std::string_view wing : {"archaeology", "fish", "flora", "insect"}) {
        const std::string key = fmt::format("museum_wings/{}", wing);
        auto sets = read_tunable(values, key, records::read_set_data);
        if (!sets) return anvil::unexpected(std::move(sets).error());
        std::vector<std::string_view> names;
        for (const auto& [name, set] : sets->sets) {
            museum_items.insert(set.items.begin(), set.items.end());
            names.push_back(name);
        }
        // Each wing's set names are generated in a separate call, so the set templates are
        // prepared, and any problems in them logged, up to four times.
        if (auto r = generate("museum_set_data", templates.museum_set_data, "set_name", names, false, scratch, facts,
                              collection);
            !r)
            return anvil::unexpected(std::move(r).error());
    }
    if (auto r = generate("museum_item_data", templates.museum_item_data, "item_name", museum_items, false, scratch,
                          facts, collection);
        !r)
        return anvil::unexpected(std::move(r).error());

    auto perks = object_file(values, "perks");
    if (!perks) return anvil::unexpected(std::move(perks).error());
    std::vector<std::string_view> perk_names;
    for (const anvil::stdlib::JsonMember& perk : **perks) perk_names.push_back(perk.key);
    if (auto r = generate("perk_data", templates.perk_data, "perk_name", perk_names, false, scratch, facts, collection);
        !r)
        return anvil::unexpected(std::move(r).error());

    if (auto r = generate("all_items", templates.all_items, "item_name", sources.items, false, scratch, facts,
                          collection);
        !r)
        return anvil::unexpected(std::move(r).error());

    // Quest names from the five quest files are merged into one set, so a name found in two files
    // generates its facts once.
    t2::NameSet quests;
    for (std::string_view kind : {"fetch_quests", "heart_quests", "story_quests", "crown_quests", "brem_challenges"}) {
        auto file = object_file(values, fmt::format("quests/{}", kind));
        if (!file) return anvil::unexpected(std::move(file).error());
        for (const anvil::stdlib::JsonMember& quest : **file) quests.insert(quest.key);
    }
    if (auto r = generate("quests", templates.quests, "quest_name", quests, false, scratch, facts, collection); !r)
        return anvil::unexpected(std::move(r).error());

    // The cutscene domain is read with the "default" member kept.
    auto cutscenes = member_names(values, "cutscenes", false);
    if (!cutscenes) return anvil::unexpected(std::move(cutscenes).error());
    if (auto r = generate("cutscene", templates.cutscene, "cutscene_name", *cutscenes, false, scratch, facts,
                          collection);
        !r)
        return anvil::unexpected(std::move(r).error());

    // initial_data comes last and in the table's own unsorted order. Its entries replace any
    // generated fact of the same name, and a later duplicate replaces an earlier one.
    for (const FactEntry& entry : sources.asset.initial_data.entries) {
        auto fact = validate_init_fact(entry.second, collection, entry.first);
        if (!fact) return anvil::unexpected(std::move(fact).error());
        if (*fact) facts.insert_or_assign(entry.first, std::move(**fact));
    }
    return facts;
}

}  // namespace velmora::static_world::t2_asset
