/*
 * Golden and exact-value tests for turning records into JSON values. GoldenShapes serializes every
 * action variant, a range of world facts, requirements, next-line behaviors and several schedule,
 * conversation, portrait and database records into one text, one JSON value per line under
 * headings, and compares it with a stored golden file. NumbersKeepTheirClass checks float
 * precision, non-finite floats and unsigned times without a golden file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/records/records.hpp"

using namespace t2;
using anvil::stdlib::JsonValue;

namespace {

using anvil::test_support::source_dir;

// Renders a JsonValue to text so each record becomes one line of the golden output.
std::string json(const JsonValue& value) { return anvil::stdlib::to_json_text(value); }

// One action for each ActionKind, with optional fields both set and unset where the kind has them;
// GoldenShapes indexes this list by position, so reordering it changes which actions later lines
// pick.
std::vector<Action> every_action() {
    return {
        Action::make<ActionKind::Item>(ItemsData{"apple", 3}),
        Action::make<ActionKind::Gold>(int64_t(-50)),
        Action::make<ActionKind::HeartPoints>(HeartPointData{"Ada", 0.1f}),
        Action::make<ActionKind::HeartPoints>(HeartPointData{std::nullopt, 2.0f}),
        Action::make<ActionKind::Animation>(AnimationData{"Ada", "wave"}),
        Action::make<ActionKind::Outfit>(OutfitData{"Ada", "winter"}),
        Action::make<ActionKind::Bark>(BarkRequestData{std::nullopt, "hmm", BubbleKind::Thought}),
        Action::make<ActionKind::Bark>(BarkRequestData{"Bob", "hey", BubbleKind::Speech}),
        Action::make<ActionKind::UnlockRecipe>(std::string("pie")),
        Action::make<ActionKind::Cutscene>(std::string("intro")),
        Action::make<ActionKind::Activity>(ActivityData{std::nullopt, "fishing"}),
        Action::make<ActionKind::Routine>(RoutineData{std::nullopt, std::nullopt}),
        Action::make<ActionKind::Routine>(RoutineData{"Ada", "sweep"}),
        Action::make<ActionKind::CanTalk>(std::optional<NpcId>()),
        Action::make<ActionKind::SpokeTo>(std::optional<NpcId>("Bob")),
        Action::make<ActionKind::Speaker>(std::string("Ada")),
        Action::make<ActionKind::Portrait>(std::string("ada_happy")),
        Action::make<ActionKind::Effect>(std::string("shake")),
        Action::make<ActionKind::NoSpeaker>(),
        Action::make<ActionKind::RenameSpeaker>(std::string("???")),
        Action::make<ActionKind::Prop>(Point{"town", "stall"}),
        Action::make<ActionKind::DestroyProp>(Point{"town", "stall"}),
        Action::make<ActionKind::Blackout>(int64_t(2)),
    };
}

// Dereferences the parse result directly; only texts that parse are passed in.
Template template_of(std::string_view text) { return *parse_template(text); }

NextLine next_line(std::string id, std::vector<Requirement> requirements = {}) {
    return NextLine{std::move(id), std::move(requirements)};
}

}  // namespace

TEST(Records, GoldenShapes) {
    std::string out = "# actions\n";
    for (const Action& action : every_action()) out += json(action_json(action)) + "\n";

    out += "# world facts\n";
    // Covers quoting inside strings, a float that is inexact in binary, an integral float, a
    // negative integer, undefined and infinity.
    for (const WorldFact& fact :
         {WorldFact::string("a \"quoted\" text"), WorldFact::f32(0.1f), WorldFact::f32(3), WorldFact::i64(-9),
          WorldFact::undefined(), WorldFact::f32(std::numeric_limits<float>::infinity())})
        out += json(world_fact_json(fact)) + "\n";

    out += "# requirements\n";
    WorldFactCheck check;
    check.name = template_of("<npc>_met");
    check.value = template_of("<season>");
    check.comparator = Comparator::LessThan;
    check.parser = FactParser::Season;
    check.subtract_from = "date_time";
    check.priority_value = 3;
    check.numeric_must_be_positive = true;
    WorldFactCheck plain;
    plain.name = template_of("mood");
    plain.value = Template::literal(WorldFact::f32(1));
    plain.subtract = "other";
    // Mixes a fully set check, a plain one, a nested group with ignore_priority set, an empty
    // group and the empty requirement.
    const std::vector<Requirement> requirements = {
        Requirement{check},
        Requirement{plain},
        Requirement{AnyRequirement{{Requirement{plain}, Requirement{EmptyRequirement{}}}, true}},
        Requirement{AnyRequirement{}},
        Requirement{EmptyRequirement{}},
    };
    for (const Requirement& requirement : requirements) out += json(requirement_json(requirement)) + "\n";

    out += "# next-line behaviors\n";
    NextLineBehavior finish;
    NextLineBehavior next_lines{std::vector<NextLine>{next_line("a", {Requirement{EmptyRequirement{}}}), next_line("b")}};
    NextLineBehavior prompts{std::vector<Prompt>{Prompt{"talk/p1", {next_line("a")}}, Prompt{"talk/p2", {}}}};
    for (const NextLineBehavior* behavior : {&finish, &next_lines, &prompts})
        out += json(next_line_behavior_json(*behavior)) + "\n";

    out += "# records\n";
    Line line;
    line.local = "talk/init";
    // Index 0 is the Item action and index 18 is NoSpeaker in every_action.
    line.actions = {every_action()[0], every_action()[18]};
    line.next_line_behavior = prompts;
    out += json(conversation_state_json("init", line)) + "\n";
    out += json(portrait_fallback_json(PortraitFallback{"ada", "tears"})) + "\n";
    out += json(portrait_fallback_json(PortraitFallback{"ada", std::nullopt})) + "\n";
    const Point point{"town", "well"};
    const std::vector<Action> one = {every_action()[1]};
    // One past the largest int64, so the time only fits as an unsigned value.
    out += json(schedule_state_json(point, 9223372036854775808ull, one)) + "\n";
    out += json(schedule_current_action_json(point, 21600, true)) + "\n";
    out += json(schedule_execute_any_json("Ada", point, one, {}, one, 36000)) + "\n";
    out += json(schedule_end_json({}, one)) + "\n";
    Database db;
    out += json(database_json(db)) + "\n";
    db.insert(std::string_view("zeta"), WorldFact::i64(1));
    db.insert(std::string_view("alpha"), WorldFact::undefined());
    // The same database is written empty and again after two inserts, given in non-alphabetical
    // order.
    out += json(database_json(db)) + "\n";

    // Fails when out differs from the stored golden text.
    anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/records/shapes.txt", out);
}

TEST(Records, NumbersKeepTheirClass) {
    // The float 0.1f widened to double is exactly this value, so the number is not rounded back to
    // 0.1.
    EXPECT_EQ(f32_json(0.1f).as_float(), 0.100000001490116119384765625);
    // NaN and infinities have no JSON number form and are written as null.
    EXPECT_TRUE(f32_json(std::numeric_limits<float>::quiet_NaN()).is_null());
    EXPECT_TRUE(f32_json(-std::numeric_limits<float>::infinity()).is_null());
    const JsonValue state = schedule_state_json(Point{"a", "b"}, UINT64_MAX, {});
    // The time is the third member of the schedule state object.
    EXPECT_EQ(state.as_object()[2].key, "time");
    // UINT64_MAX stays an unsigned number instead of being converted to a signed or floating
    // value.
    EXPECT_EQ(state.as_object()[2].value.kind(), JsonValue::Kind::Unsigned);
    EXPECT_EQ(state.as_object()[2].value.as_unsigned(), UINT64_MAX);
}
