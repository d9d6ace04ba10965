/*
 * Compiles one schedule source file into a schedule per NPC. compile_schedule_table splits the
 * root table into the shared properties and one itinerary spec per remaining key;
 * ScheduleFileCompiler::run compiles the shared requirements and writes once, copies them into
 * each NPC's schedule and compiles that NPC's itinerary with "npc" bound in the resolution scope.
 * Bad entries are reported and skipped, so one mistake never stops the rest of the file. Derived
 * facts and the built-in actions (talk resets, idle animation, routine reset) are put in front of
 * the source's own entries.
 */
#include "t2/schedule/schedule.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "t2/action/compile_action.hpp"
#include "t2/action/stringer.hpp"
#include "t2/program/lookups.hpp"
#include "t2/facts/date_time.hpp"
#include "t2/diagnostics/log.hpp"
#include "t2/schedule/derived_facts.hpp"

namespace t2 {

namespace {

// Kind names handed to make_property_table and take_table_list with the tables they build.
constexpr std::string_view kRootKind = "schedule";
constexpr std::string_view kItemKind = "schedule_action";
constexpr std::string_view kDelayedKind = "delayed_arrival_actions";

// An absent array property compiles like an empty one.
std::vector<PropertyTable> tables_or_none(std::optional<std::vector<PropertyTable>> tables) {
    return tables ? std::move(*tables) : std::vector<PropertyTable>{};
}

// Absent gives none; a present value is whatever expect_bool makes of it.
std::optional<Spanned<bool>> take_bool(PropertyTable& table, std::string_view name) {
    std::optional<SourceValue> value = take_optional_property(table, name);
    if (!value) return std::nullopt;
    return expect_bool(std::move(*value));
}

// A single string counts as a one-entry list. Array elements that are not strings are left out one
// by one, while any other kind is reported and gives none, so no coverage check runs. An empty
// array still gives an engaged, empty list.
std::optional<std::vector<Spanned<std::string>>> read_coverage(std::optional<SourceValue> value) {
    if (!value) return std::nullopt;
    if (value->is(ValueKind::String)) {
        SourceSpan span = value->span();
        return std::vector<Spanned<std::string>>{{std::move(value->as_string()), span}};
    }
    if (!value->is(ValueKind::Array)) {
        report<MismatchedTypes>(value->span(), "Array", std::string(value->kind_name()));
        return std::nullopt;
    }
    std::vector<Spanned<std::string>> names;
    for (SourceValue& element : value->as_array().items)
        if (auto text = expect_string_labelled(std::move(element), "String")) names.push_back(std::move(*text));
    return names;
}

// On unless written as false; true is reported as needless.
bool setting_on(const std::optional<Spanned<bool>>& flag) {
    if (!flag) return true;
    if (flag->value) report<UnnecessaryProperty>(flag->span);
    return flag->value;
}

// Whether the source table of a routine or activity action names its NPC itself (the NPC the
// scope lends does not count).
bool names_own_npc(const PropertyTable& table) {
    for (std::string_view key : {"routine", "activity"})
        if (const SourceValue* value = table.entries.find(key))
            return value->is(ValueKind::Table) && value->as_table().contains("npc");
    return false;
}

// True for a routine or activity action aimed at this NPC by name; any other kind, or one with no
// NPC, is false.
bool resets_own_routine(const Action& action, std::string_view npc) {
    if (const RoutineData* routine = action.get_if<ActionKind::Routine>()) return routine->npc && *routine->npc == npc;
    if (const ActivityData* activity = action.get_if<ActionKind::Activity>())
        return activity->npc && *activity->npc == npc;
    return false;
}

// Also notes, per kept action, whether its source table names the action's NPC itself.
std::vector<DelayedAction> compile_delayed_actions(std::vector<PropertyTable> tables, const std::set<ScheduleTime>& times,
                                                   ScheduleTime time, const ResolutionScope& scope,
                                                   const Program& program, std::vector<bool>* named) {
    std::vector<DelayedAction> out;
    auto next = times.upper_bound(time);
    const ScheduleTime bound = next == times.end() ? kScheduleDayEnd : *next;
    for (PropertyTable& table : tables) {
        std::optional<SourceValue> after = take_property(table, "after");
        if (!after) continue;
        std::optional<Spanned<std::string>> text = expect_string(std::move(*after));
        if (!text) continue;
        auto delay = parse_date_time(text->value);
        if (!delay) {
            record_error(text->span, std::make_unique<DateTimeError>(std::move(delay).error()));
            continue;
        }
        // Checked: a delay near the largest duration must not wrap round to a small time.
        uint64_t due = *delay > std::numeric_limits<uint64_t>::max() - time ? std::numeric_limits<uint64_t>::max()
                                                                               : time + *delay;
        // At or past: a delay landing exactly on the next item's start is refused too.
        if (due >= bound) {
            report<DelayedArrivalActionTooDelayed>(text->span, due, bound);
            continue;
        }
        bool names_npc = names_own_npc(table);
        if (std::optional<Action> action = compile_action(std::move(table), scope, program)) {
            // Keeps the delay itself, not `due`, so the action stays relative to arrival.
            out.push_back(DelayedAction{*delay, std::move(*action)});
            // Pushed only with a kept action, so `named` stays index-aligned with `out`.
            if (named) named->push_back(names_npc);
        }
    }
    return out;
}

// Points into the spec's entries, which are not resized while an itinerary compiles, so the
// pointers stay valid.
struct TimedEntry {
    ScheduleTime time;
    ItineraryEntry* entry;
};

// One compiler per file. `scope_` is shared across NPCs and rebinds "npc" for each one, so NPCs
// must be compiled one at a time.
class ScheduleFileCompiler {
public:
    ScheduleFileCompiler(std::string_view schedule_name, const Program& program)
        : name_(schedule_name), program_(program), scope_(self_scope(schedule_name)) {}

    // Shared parts are compiled once and copied per NPC; an NPC key that resolves to no NPC is
    // reported and gets nothing.
    NameMap<NpcSchedule> run(ScheduleTable table) {
        std::vector<Requirement> requirements;
        std::vector<Write> start_writes;

        bool show_once = false;
        if (table.show_once) {
            // Only a true show_once counts; show_once = false is reported as needless and ignored.
            if (table.show_once->value)
                show_once = true;
            else
                report<UnnecessaryProperty>(table.show_once->span);
        }
        // The once-only requirement goes ahead of the source's requirements.
        if (show_once || table.refresh) requirements.push_back(once_only_requirement(name_));
        // With both set, refresh decides the once-only write below, so the flag lapses after the
        // refresh time.
        if (show_once && table.refresh) report<ShowOnceAndRefresh>(table.refresh->span);
        priority_ = read_priority(table.priority);

        compile_requirements(std::move(table.requires_tables), scope_, program_, requirements);

        // Refresh wins over show_once: the flag is written with the refresh duration as its
        // expiry, letting the schedule pass again later.
        if (table.refresh) {
            if (auto duration = parse_date_time(table.refresh->value))
                start_writes.push_back(once_only_write(name_, *duration));
            else
                record_error(table.refresh->span, std::make_unique<DateTimeError>(std::move(duration).error()));
        } else if (show_once) {
            start_writes.push_back(once_only_write(name_, std::nullopt));
        }
        auto write = [&](PropertyTable t) { return compile_write(std::move(t), scope_, program_); };
        // Source start writes follow the once-only write; end writes get nothing in front here.
        for (PropertyTable& t : table.start_writes)
            if (auto compiled = write(std::move(t))) start_writes.push_back(std::move(*compiled));
        std::vector<Write> end_writes;
        for (PropertyTable& t : table.end_writes)
            if (auto compiled = write(std::move(t))) end_writes.push_back(std::move(*compiled));

        NameMap<NpcSchedule> result;
        NameMap<std::string> key_of;  // canonical name → the NPC key that gave its schedule
        for (NpcItinerarySpec& npc_spec : table.npcs) {
            auto npc = lookup_npc_id(program_.npcs, npc_spec.key.text);
            if (!npc) {
                record_error(npc_spec.key.span, std::make_unique<UnexpectedVariant>(std::move(npc).error()));
                continue;
            }
            NpcSchedule schedule;
            schedule.requirements = requirements;
            schedule.start_writes = start_writes;
            schedule.end_writes = end_writes;
            schedule.priority = priority_;
            // Puts N_schedule ahead of the shared start writes, the once-only write included.
            add_schedule_name_writes(*npc, name_, schedule.start_writes, schedule.end_writes);
            // Reported but not skipped: the NPC still gets a schedule, with no items.
            if (npc_spec.entries.empty()) report<EmptyItinerary>(npc_spec.key.span);

            // Bound only while this NPC's itinerary compiles, then set to undefined rather than
            // removed, so later compilation finds "npc" undefined.
            scope_.insert(std::string_view("npc"), WorldFact::string(*npc));
            compile_itinerary(*npc, npc_spec, schedule);
            scope_.insert(std::string_view("npc"), WorldFact::undefined());

            // Two keys naming the same NPC: the later key's schedule replaces the earlier one
            // through insert_or_assign, and `key_of` remembers the latest key for the next
            // warning.
            auto [earlier, fresh] = key_of.try_emplace(*npc, npc_spec.key.text);
            if (!fresh) {
                log_warn(compiler_log(), "schedule `{}`: npc key `{}` replaces the earlier key `{}` of npc `{}`", name_,
                                         npc_spec.key.text, earlier->second, *npc);
                earlier->second = npc_spec.key.text;
            }
            result.insert_or_assign(*npc, std::move(schedule));
        }

        // Runs after every NPC, against the schedules that actually compiled.
        if (table.coverage) check_coverage(*table.coverage, result);
        return result;
    }

private:
    // Parses each key to a time of day, drops unparseable ones, orders by time, keeps the first of
    // equal times, resolves destinations, then compiles each item and adds derived actions and
    // facts. Two passes over `kept` are needed because every delayed bound depends on all resolved
    // times.
    void compile_itinerary(const std::string& npc, NpcItinerarySpec& spec, NpcSchedule& schedule) {
        std::vector<TimedEntry> timed;
        timed.reserve(spec.entries.size());
        for (ItineraryEntry& entry : spec.entries) {
            auto time = parse_day_time(entry.key.text);
            if (!time) {
                record_error(entry.key.span, std::make_unique<DayTimeError>(std::move(time).error()));
                continue;
            }
            // schedule_time gives the item's place in the schedule day, so hours before 6:00am
            // sort after the evening.
            timed.push_back({schedule_time(*time), &entry});
        }
        // Stable, so of two keys with the same time the earlier in source order stays first and is
        // the one kept.
        std::stable_sort(timed.begin(), timed.end(),
                         [](const TimedEntry& a, const TimedEntry& b) { return a.time < b.time; });
        std::vector<TimedEntry> kept;
        for (const TimedEntry& candidate : timed) {
            if (!kept.empty() && kept.back().time == candidate.time) {
                log_warn(compiler_log(),
                         "schedule `{}`: itinerary keys `{}` and `{}` of npc `{}` give the same time; `{}` is left out",
                         name_, kept.back().entry->key.text, candidate.entry->key.text, npc,
                         candidate.entry->key.text);
                continue;
            }
            kept.push_back(candidate);
        }
        // An entry whose destination names no point is dropped. Delayed actions are bounded by the
        // times of the entries that stay, so a kept one always falls before the next kept item,
        // whatever was dropped in between (and before 2:00am when no item follows).
        std::vector<anvil::Result<Point, UnexpectedVariant>> points;
        points.reserve(kept.size());
        std::set<ScheduleTime> times;
        for (const TimedEntry& timed_entry : kept) {
            points.push_back(resolve_point(program_.locations.points, timed_entry.entry->item.destination));
            if (points.back()) times.insert(timed_entry.time);
        }

        std::vector<ItemPlace> places;
        std::vector<ScheduleTime> item_times;
        for (size_t k = 0; k < kept.size(); ++k) {
            const TimedEntry& timed_entry = kept[k];
            ItemSpec& spec_item = timed_entry.entry->item;
            auto& point = points[k];
            // The unresolved destination is reported once, here; its time was never put in
            // `times`.
            if (!point) {
                record_error(spec_item.destination.span, std::make_unique<UnexpectedVariant>(std::move(point).error()));
                continue;
            }
            // Only a true occupy_point is reported; the value is not used otherwise.
            if (spec_item.occupy_point && spec_item.occupy_point->value)
                report<UnnecessaryProperty>(spec_item.occupy_point->span);

            ItineraryItem item;
            item.destination = *point;
            auto write = [&](PropertyTable t) { return compile_write(std::move(t), scope_, program_); };
            auto action = [&](PropertyTable t) { return compile_action(std::move(t), scope_, program_); };
            for (PropertyTable& t : spec_item.on_arrival_writes)
                if (auto w = write(std::move(t))) item.on_arrival_writes.push_back(std::move(*w));
            for (PropertyTable& t : spec_item.on_departure_writes)
                if (auto w = write(std::move(t))) item.on_departure_writes.push_back(std::move(*w));
            // Set when an arrival or delayed action explicitly names this NPC in a routine or
            // activity; such an item then resets the NPC's routine on departure.
            bool routine_reset = false;
            for (PropertyTable& t : spec_item.on_arrival_actions) {
                bool named = names_own_npc(t);
                if (auto a = action(std::move(t))) {
                    routine_reset = routine_reset || (named && resets_own_routine(*a, npc));
                    item.on_arrival_actions.push_back(std::move(*a));
                }
            }
            for (PropertyTable& t : spec_item.on_departure_actions)
                if (auto a = action(std::move(t))) item.on_departure_actions.push_back(std::move(*a));
            std::vector<bool> delayed_named;
            item.delayed_arrival_actions = compile_delayed_actions(std::move(spec_item.delayed_arrival_actions), times,
                                                                   timed_entry.time, scope_, program_, &delayed_named);

            // Each of these defaults to on; only an explicit false turns one off.
            bool clear_zone = setting_on(spec_item.clear_zone);
            bool zone_discovery = setting_on(spec_item.zone_discovery);
            bool travel_flags = setting_on(spec_item.emit_travel_flags);
            bool can_talk_arrival = setting_on(spec_item.reset_can_talk_arrival);
            bool can_talk_departure = setting_on(spec_item.reset_can_talk_departure);

            ItemPlace place = item_place(program_, item.destination, spec_item.destination.span);
            place.emit_travel_flags = travel_flags;
            // Zone writes go in now; the travel facts added later by add_travel_facts end up in
            // front of them.
            add_zone_writes(npc, place, program_, zone_discovery, clear_zone, item);

            for (size_t i = 0; i < item.delayed_arrival_actions.size(); ++i)
                routine_reset = routine_reset ||
                                (delayed_named[i] && resets_own_routine(item.delayed_arrival_actions[i].action, npc));
            // The talk reset runs before any source arrival action.
            if (can_talk_arrival)
                item.on_arrival_actions.insert(item.on_arrival_actions.begin(),
                                               Action::make<ActionKind::CanTalk>(std::optional<NpcId>(npc)));
            // Departure order is: routine reset when needed, the idle animation (always), the talk
            // reset when on, then the source's departure actions.
            std::vector<Action> departure_front;
            if (routine_reset)
                departure_front.push_back(
                    Action::make<ActionKind::Routine>(RoutineData{std::optional<NpcId>(npc), std::nullopt}));
            departure_front.push_back(Action::make<ActionKind::Animation>(AnimationData{npc, "idle"}));
            if (can_talk_departure)
                departure_front.push_back(Action::make<ActionKind::CanTalk>(std::optional<NpcId>(npc)));
            item.on_departure_actions.insert(item.on_departure_actions.begin(),
                                             std::make_move_iterator(departure_front.begin()),
                                             std::make_move_iterator(departure_front.end()));

            places.push_back(std::move(place));
            item_times.push_back(timed_entry.time);
            // Times are unique after the duplicate filter, so emplace always inserts.
            schedule.itinerary.emplace(timed_entry.time, std::move(item));
        }

        // Items are looked up by time once all are inserted; `item_times` was filled in ascending
        // order, so `items` lines up with `places` one to one, as add_travel_facts requires.
        std::vector<ItineraryItem*> items;
        items.reserve(item_times.size());
        for (ScheduleTime time : item_times) items.push_back(&schedule.itinerary.at(time));
        add_travel_facts(npc, places, items, program_);
    }

    // Each tag names a set of bits; every NPC whose tags hold all of them but that got no schedule
    // from this file is reported. An unknown tag is reported with the tag names of kNpcTags except
    // the last.
    void check_coverage(const std::vector<Spanned<std::string>>& coverage, const NameMap<NpcSchedule>& result) {
        for (const Spanned<std::string>& entry : coverage) {
            std::optional<NpcTagBits> bits = parse_npc_tag(entry.value);
            if (!bits) {
                std::vector<std::string> names;
                for (size_t i = 0; i + 1 < kNpcTags.size(); ++i) names.emplace_back(kNpcTags[i].first);
                report<UnexpectedVariant>(entry.span, "coverage", entry.value, std::move(names));
                continue;
            }
            for (const auto& [name, record] : program_.npcs.by_name)
                if ((record.tags & *bits) == *bits && !result.count(name)) report<LackingCoverage>(entry.span, name);
        }
    }

    std::string_view name_;
    const Program& program_;
    ResolutionScope scope_;
    Priority priority_ = Priority::Normal;
};

}  // namespace

// Linear search; the first entry with that exact name wins.
std::optional<NpcTagBits> parse_npc_tag(std::string_view text) {
    for (const auto& [name, bits] : kNpcTags)
        if (name == text) return bits;
    return std::nullopt;
}

// Known properties are taken first; every key left over is an NPC itinerary, and a left-over key
// whose value is not a table is reported as unexpected.
ScheduleTable compile_schedule_table(SpannedTable root, FileId file) {
    (void)file;
    PropertyTable table = make_property_table(std::string(kRootKind), std::move(root));
    ScheduleTable out;
    out.requires_tables = tables_or_none(take_array_property(table, "requires"));
    out.start_writes = tables_or_none(take_array_property(table, "start_writes"));
    out.end_writes = tables_or_none(take_array_property(table, "end_writes"));
    out.refresh = take_optional_string(table, "refresh");
    out.show_once = take_bool(table, "show_once");
    out.priority = take_optional_string(table, "priority");
    out.coverage = read_coverage(take_optional_property(table, "coverage"));
    for (SourceEntry& entry : table.entries.take_remaining()) {
        if (!entry.value.is(ValueKind::Table)) {
            report<UnexpectedProperty>(entry.key.span, entry.key.text);
            continue;
        }
        std::optional<SpannedTable> itinerary = as_table(std::move(entry.value));
        out.npcs.push_back(NpcItinerarySpec{std::move(entry.key), compile_schedule_items(std::move(*itinerary))});
    }
    return out;
}

// A string value is shorthand for an item with only a destination; a table is read in full; any
// other kind is reported and left out.
std::vector<ItineraryEntry> compile_schedule_items(SpannedTable itinerary) {
    std::vector<ItineraryEntry> out;
    for (SourceEntry& entry : itinerary.entries.take_remaining()) {
        if (entry.value.is(ValueKind::String)) {
            ItemSpec item;
            SourceSpan span = entry.value.span();
            item.destination = Spanned<std::string>{std::move(entry.value.as_string()), span};
            out.push_back(ItineraryEntry{std::move(entry.key), std::move(item)});
        } else if (entry.value.is(ValueKind::Table)) {
            PropertyTable table = make_property_table(std::string(kItemKind), std::move(entry.value));
            if (std::optional<ItemSpec> item = compile_schedule_item_props(std::move(table)))
                out.push_back(ItineraryEntry{std::move(entry.key), std::move(*item)});
        } else {
            report<MismatchedTypes>(entry.value.span(), "Table", std::string(entry.value.kind_name()));
        }
    }
    return out;
}

// No item without a string destination. Leftover properties are reported after all known ones are
// taken.
std::optional<ItemSpec> compile_schedule_item_props(PropertyTable table) {
    std::optional<SourceValue> destination = take_property(table, "destination");
    if (!destination) return std::nullopt;
    std::optional<Spanned<std::string>> text = expect_string(std::move(*destination));
    if (!text) return std::nullopt;
    ItemSpec item;
    item.destination = std::move(*text);
    item.on_arrival_actions = take_table_list(table, "on_arrival_actions", "on_arrival_action");
    item.on_departure_actions = take_table_list(table, "on_departure_actions", "on_departure_action");
    item.delayed_arrival_actions = take_table_list(table, "delayed_arrival_actions", kDelayedKind);
    item.clear_zone = take_bool(table, "clear_zone");
    item.emit_travel_flags = take_bool(table, "emit_travel_flags");
    item.reset_can_talk_arrival = take_bool(table, "reset_can_talk_arrival");
    item.reset_can_talk_departure = take_bool(table, "reset_can_talk_departure");
    item.zone_discovery = take_bool(table, "zone_discovery");
    item.on_arrival_writes = take_table_list(table, "on_arrival_writes", "on_arrival_write");
    item.on_departure_writes = take_table_list(table, "on_departure_writes", "on_departure_write");
    item.occupy_point = take_bool(table, "occupy_point");
    report_unexpected_properties(table);
    return item;
}

// The same compilation without tracking which actions name their own NPC.
std::vector<DelayedAction> compile_delayed_action(std::vector<PropertyTable> tables, const std::set<ScheduleTime>& times,
                                                  ScheduleTime time, const ResolutionScope& scope,
                                                  const Program& program) {
    return compile_delayed_actions(std::move(tables), times, time, scope, program, nullptr);
}

anvil::Result<Point, UnexpectedVariant> resolve_point(const NameMap<Point>& points,
                                                      const Spanned<std::string>& destination) {
    return stringer::check_point(points, destination.value);
}

// Stops the program when the id is missing rather than returning nothing.
const LocationRecord& location_data(const NameMap<LocationRecord>& by_id, std::string_view location_id) {
    auto it = by_id.find(location_id);
    if (it == by_id.end()) anvil::fatal("location_id guards this to be true");
    return it->second;
}

// Ranks by priority and then by the weight of the requirements, so the once-only requirement
// (priority value 0) adds nothing.
RankKey schedule_rank_key(const NpcSchedule& schedule) {
    return RankKey{schedule.priority, requirements_weight(schedule.requirements), false};
}

// Splits the file into its table form, then compiles it against the program in one go.
NameMap<NpcSchedule> compile_schedule_file(SpannedTable root, std::string_view schedule_name, FileId file,
                                           const Program& program) {
    return ScheduleFileCompiler(schedule_name, program).run(compile_schedule_table(std::move(root), file));
}

}  // namespace t2
