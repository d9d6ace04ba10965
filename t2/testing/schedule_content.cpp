/*
 * Builds schedule-test runtimes by hand, without the compiler. A Program holding NPCs, locations,
 * hour names and two initial facts goes through build_t2_runtime together with per-NPC schedules
 * and a single basement conversation "chat". Each schedule item comes from tagged_stop, which
 * derives every action and write of the item from its tag. Tests can then tell which item fired by
 * reading the gold amounts that golds() prints. A template that does not parse, or content the
 * runtime refuses, stops the program.
 */
#include "t2/testing/schedule_content.hpp"

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"

namespace t2::test_support {

namespace {

Template name_template(std::string_view text) {
    auto parsed = parse_template(text);
    if (!parsed) anvil::fatal(fmt::format("bad test template {}", text));
    return std::move(*parsed);
}

Action gold(int64_t amount) { return Action::make<ActionKind::Gold>(amount); }

// Splits at the first slash, so "town/square" gives location "town" and point "square", and
// "a/b/c" gives "a" and "b/c". With no slash, find returns npos: substr(0, npos) keeps the whole
// text as the location, and npos + 1 wraps to 0, so the point is the whole text too.
Point point_of(std::string_view path) {
    const size_t slash = path.find('/');
    return Point{std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// The single line "init" is default-constructed, so it carries no text, actions or writes of its
// own.
Conversation basement_conversation() {
    Conversation c;
    c.priority = Priority::Basement;
    c.lines["init"] = Line{};
    return c;
}

// Every plan made here is basement priority and gets the same start and end writes. Items are
// placed into the itinerary keyed by their schedule time.
NpcSchedule day_plan(std::vector<std::pair<ScheduleTime, ItineraryItem>> items) {
    NpcSchedule plan;
    plan.priority = Priority::Basement;
    plan.start_writes.push_back(set_write("started_<npc>", WorldFact::f32(1)));
    plan.end_writes.push_back(set_write("ended_<npc>", WorldFact::f32(1)));
    for (auto& [time, item] : items) plan.itinerary.emplace(time, std::move(item));
    return plan;
}

// The conversation map holds only "chat", while the schedules are keyed by NPC name and then by
// schedule name.
T2Runtime build(Program program, NameMap<NameMap<NpcSchedule>> schedules) {
    NameMap<Conversation> conversations;
    conversations["chat"] = basement_conversation();
    auto built = build_t2_runtime(std::move(program), std::move(conversations), std::move(schedules));
    if (!built) anvil::fatal("test content refused: " + built.error().message);
    return std::move(*built);
}

}  // namespace

Write add_write(std::string_view name, float amount) {
    Write w;
    w.name = name_template(name);
    w.value = WorldFact::f32(amount);
    w.op = WriteOperator::Add;
    return w;
}

Write set_write(std::string_view name, WorldFact value) {
    Write w;
    w.name = name_template(name);
    w.value = std::move(value);
    return w;
}

ItineraryItem tagged_stop(std::string_view point, int64_t tag, uint64_t delay) {
    ItineraryItem item;
    item.destination = point_of(point);
    item.on_arrival_actions.push_back(gold(tag));
    item.on_arrival_writes.push_back(add_write("arrived_<npc>", 1));
    item.on_departure_actions.push_back(gold(-tag));
    item.on_departure_writes.push_back(add_write("left_<npc>", 1));
    // A zero delay adds no delayed action. Otherwise the delayed action is gold 1000 + tag: for
    // example, tag 2 with delay 1800 gives gold 1002, which stays apart from the arrival's gold 2
    // and the departure's gold -2.
    if (delay > 0) item.delayed_arrival_actions.push_back(DelayedAction{delay, gold(1000 + tag)});
    return item;
}

Program schedule_test_program(std::span<const std::string> npcs) {
    Program program;
    for (const std::string& npc : npcs) {
        program.npcs.by_name[npc] = NpcRecord{};
        program.npcs.names[npc] = npc;
    }
    // Hour names run h0, h1, … up to kTimeOfDayHours - 1.
    for (size_t hour = 0; hour < kTimeOfDayHours; ++hour) program.time_of_day[hour] = fmt::format("h{}", hour);
    LocationRecord farm;
    farm.outdoor = true;
    LocationRecord bakery;
    bakery.building = "town_bakery";
    program.locations.by_id["farm"] = farm;
    program.locations.by_id["bakery"] = bakery;
    program.locations.by_id["shed"] = LocationRecord{};
    program.init_facts["rainy"] = InitFact{WorldFact::f32(0), 1, std::nullopt};
    program.init_facts["coins"] = InitFact{WorldFact::i64(5), 1, std::nullopt};
    return program;
}

T2Runtime schedule_test_runtime() {
    const std::string npcs[] = {"Ada", "Bob"};
    Program program = schedule_test_program(npcs);
    // "ada" is only a second name entry pointing at "Ada"; no NPC record is added under it.
    program.npcs.names["ada"] = "Ada";
    program.zones["town/square"] = "town/centre";
    program.zones["town/well"] = "town/well";

    NameMap<NameMap<NpcSchedule>> schedules;
    schedules["Ada"]["day"] = day_plan({{21600, tagged_stop("town/square", 1, 600)},
                                        {36000, tagged_stop("town/bakery", 2, 1800)},
                                        {50400, tagged_stop("town/inn", 3)}});
    // Both rain plans require the fact rainy to equal 1, which the initial rainy = 0 does not meet
    // until a test writes it. No priority is set here, so "rain" and "drizzle" keep the same
    // default ranking.
    auto rain_plan = [](ScheduleTime time, std::string_view point, int64_t tag) {
        NpcSchedule rain;
        WorldFactCheck rainy;
        rainy.name = Template::literal(WorldFact::string("rainy"));
        rainy.value = Template::literal(WorldFact::f32(1));
        rain.requirements.push_back(Requirement{std::move(rainy)});
        rain.itinerary.emplace(time, tagged_stop(point, tag));
        return rain;
    };
    schedules["Ada"]["rain"] = rain_plan(30000, "town/well", 4);
    schedules["Ada"]["drizzle"] = rain_plan(31000, "town/porch", 7);
    schedules["Bob"]["day"] = day_plan({{21600, tagged_stop("town/gate", 5)}, {36000, tagged_stop("town/inn", 6)}});
    return build(std::move(program), std::move(schedules));
}

T2Runtime crowd_runtime(size_t npcs, size_t items) {
    std::vector<std::string> names;
    // Names are zero-padded to three digits (npc000, npc007, …), so their text order matches index
    // order for up to 1000 NPCs.
    for (size_t i = 0; i < npcs; ++i) names.push_back(fmt::format("npc{:03}", i));
    Program program = schedule_test_program(names);
    NameMap<NameMap<NpcSchedule>> schedules;
    for (size_t i = 0; i < npcs; ++i) {
        std::vector<std::pair<ScheduleTime, ItineraryItem>> stops;
        for (size_t k = 0; k < items; ++k)
            stops.emplace_back(21600 + k * 3600 + i % 60, tagged_stop("town/square", int64_t(k + 1), 600));
        schedules[names[i]]["day"] = day_plan(std::move(stops));
    }
    return build(std::move(program), std::move(schedules));
}

// Joins the entries with commas and no spaces. For example, gold 2, gold -2 and one other action
// give "2,-2," followed by that action's name.
std::string golds(std::span<const Action> actions) {
    std::string out;
    for (const Action& action : actions) {
        if (!out.empty()) out += ",";
        if (action.kind() == ActionKind::Gold)
            out += std::to_string(action.get<ActionKind::Gold>());
        else
            out += action_name(action.kind());
    }
    return out;
}

}  // namespace t2::test_support
