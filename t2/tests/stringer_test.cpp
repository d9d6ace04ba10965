/*
 * Tests the checks that resolve names against the shared fixture program: typed ids against one
 * name list, action points, per-NPC animations and outfits, bubble kinds, and the value checker
 * chosen by each validator kind. Every expected list below is the fixture's content in the order
 * the check reports it. A failure is an error with a kind label, the text found, the possible
 * values and an optional limit. Typed-id, per-NPC and bubble failures carry no limit, while point
 * and value-checker failures cap the listing at 5. notes() renders the error as an optional "did
 * you mean" line followed by the expected values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/action/stringer.hpp"
#include "t2/program/lookups.hpp"
#include "t2/testing/fixture_program.hpp"

using namespace t2;
using namespace t2::stringer;
using namespace t2::test_support;

namespace {

// Fixed span passed into every typed-id check, so a test can confirm that a successful check hands
// back the same span it was given.
constexpr SourceSpan kAt{3, 10, 17};

// Shared body for one typed-id kind. The known name must come back with its text and span
// unchanged. The unknown name must fail with the type name as its kind, the whole list offered and
// no limit. An ASSERT failure returns only from this helper, so the caller still checks the
// remaining kinds.
template <class Id>
void expect_typed_id(const NameSet& list, const char* known, const char* unknown, std::string_view type_name) {
    SCOPED_TRACE(std::string(type_name));
    EXPECT_EQ(Id::type_name(), type_name);
    auto hit = check_typed_id<Id>(list, Spanned<std::string>{known, kAt});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text, known);
    EXPECT_EQ(hit->span, kAt);
    auto miss = check_typed_id<Id>(list, Spanned<std::string>{unknown, kAt});
    ASSERT_FALSE(miss);
    EXPECT_EQ(miss.error().kind, type_name);
    EXPECT_EQ(miss.error().found, unknown);
    EXPECT_EQ(miss.error().possible_values, names_of(list));
    EXPECT_EQ(miss.error().limit, std::nullopt);
}

}  // namespace

TEST(TypedIds, EachKindChecksItsListAndNamesItsType) {
    const Program& program = shared_fixture_program();
    // The unknown names probe exact matching: a case change ("Ruby"), an empty name, a prefix
    // ("festival") and a trailing blank ("fishing ") all fail.
    expect_typed_id<BarkId>(program.barks, "sigh", "sob", "BarkId");
    expect_typed_id<EffectId>(program.dialogue_effects, "shake", "shiver", "EffectId");
    expect_typed_id<ItemId>(program.items, "ruby", "Ruby", "ItemId");
    expect_typed_id<RoutineId>(program.routines, "patrol", "", "RoutineId");
    expect_typed_id<CutsceneId>(program.cutscenes, "festival_intro", "festival", "CutsceneId");
    expect_typed_id<ActivityId>(program.activities, "reading", "fishing ", "ActivityId");
    // The label drops namespace qualifiers, and a bare name passes through unchanged.
    EXPECT_EQ(stringer_type_label("t2::stringer::EffectId"), "EffectId");
    EXPECT_EQ(stringer_type_label("EffectId"), "EffectId");
}

TEST(TypedIds, AnEffectOneLetterOffIsSuggested) {
    const Program& program = shared_fixture_program();
    // "blusk" is one substitution from "blush", well under half of its five letters, so the
    // suggestion note comes before the expected list.
    auto near = check_typed_id<EffectId>(program.dialogue_effects, Spanned<std::string>{"blusk", kAt});
    ASSERT_FALSE(near);
    std::vector<std::string> notes = near.error().notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "help: did you mean `blush`");
    EXPECT_EQ(notes[1], "expected: `blush`, `shake`, or `sweat`");

    // Further than half the longer length from every id: no suggestion, the list all the same.
    auto far = check_typed_id<EffectId>(program.dialogue_effects, Spanned<std::string>{"qqqqq", kAt});
    ASSERT_FALSE(far);
    notes = far.error().notes();
    // "qqqqq" differs from "blush", "shake" and "sweat" in all five positions, which is more than
    // 2.5, so only the expected-values note is left.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("expected: ")) << notes[0];
}

TEST(TypedIds, APointWithoutASlashListsTheFiveNearest) {
    const Program& program = shared_fixture_program();
    // Points are written as location/name and compare as a pair once split.
    auto found = check_point(program.locations.action_points, "town/well");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Point{"town", "well"}));

    // The cases are no slash, an unknown location, an unknown name at a known location, and empty
    // text; each one fails with the same six-point list.
    for (const char* text : {"townwell", "market/well", "town/bench", ""}) {
        SCOPED_TRACE(text);
        auto missing = check_point(program.locations.action_points, text);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind, "point");
        // With six points and a limit of 5, one point is left to the count, which is where the ",
        // or 1 others" ending comes from.
        EXPECT_EQ(missing.error().limit, std::optional<uint64_t>(5));
        EXPECT_EQ(missing.error().possible_values,
                  (std::vector<std::string>{"forge/rack", "inn/door", "inn/table", "town/lamp_post", "town/stall",
                                            "town/well"}));
        std::vector<std::string> notes = missing.error().notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_TRUE(notes.back().ends_with(", or 1 others")) << notes.back();
    }
    // "townwell" is one insertion away from "town/well", so the missing slash still gets a
    // suggestion.
    auto close = check_point(program.locations.action_points, "townwell");
    EXPECT_EQ(close.error().notes().front(), "help: did you mean `town/well`");
}

TEST(TypedIds, AnimationsAndOutfitsOfOneNpcOrOfAny) {
    const Program& program = shared_fixture_program();
    // Each NPC record holds its own animation and outfit lists; "hammer" and "apron" exist in the
    // fixture but not for Alice.
    const NpcRecord& alice = program.npcs.by_name.at("alice");
    EXPECT_TRUE(check_npc_animation(alice, "sit"));
    EXPECT_TRUE(check_npc_outfit(alice, "winter_coat"));

    auto hammer = check_npc_animation(alice, "hammer");
    ASSERT_FALSE(hammer);
    // These kind labels ("animation_cycles", "outfit") are not the type-name labels that the
    // typed-id checks use.
    EXPECT_EQ(hammer.error().kind, "animation_cycles");
    EXPECT_EQ(hammer.error().possible_values, (std::vector<std::string>{"sit", "wave"}));
    EXPECT_EQ(hammer.error().limit, std::nullopt);

    // Bob's apron is not Alice's ...
    auto apron = check_npc_outfit(alice, "apron");
    ASSERT_FALSE(apron);
    EXPECT_EQ(apron.error().kind, "outfit");
    EXPECT_EQ(apron.error().possible_values, (std::vector<std::string>{"summer_dress", "winter_coat"}));
    // ... but a requirement value of kind outfit only asks that some NPC have it.
    ResolutionScope scope = self_scope("alice/talk");
    scope.insert(std::string_view("npc"), WorldFact::string("alice"));
    EXPECT_TRUE(value_checker(ValidatorKind::Outfit).check(program, "apron", check_context(scope, ValidatorKind::Outfit)));
}

TEST(TypedIds, BubbleNames) {
    // The accepted names are the lower-case and capitalised forms of thought/think and
    // speech/talk.
    for (const char* name : {"thought", "Thought", "think", "Think"}) EXPECT_EQ(*parse_bubble_kind(name), BubbleKind::Thought);
    for (const char* name : {"speech", "Speech", "talk", "Talk"}) EXPECT_EQ(*parse_bubble_kind(name), BubbleKind::Speech);
    for (const char* name : {"THINK", "thinking", "", "speak"}) {
        auto bad = parse_bubble_kind(name);
        ASSERT_FALSE(bad) << name;
        EXPECT_EQ(bad.error().kind, "speech_bubble");
        // The error lists only the two canonical names, never the aliases.
        EXPECT_EQ(bad.error().possible_values, (std::vector<std::string>{"thought", "speech"}));
        EXPECT_EQ(bad.error().limit, std::nullopt);
    }
}

TEST(ValueCheckers, EveryKindChecksTestsAndLists) {
    struct Case {
        ValidatorKind kind;
        const char* good;
        const char* bad;
        std::vector<std::string> values;
    };
    // The near misses show exact matching. "bobby" fails although "Bobby" and "bob" pass, and
    // "forge" is a location but not a building. "inn/door" is an action point but not a trellis
    // point, and "inn/bar" is a trellis point but not a zone.
    const std::vector<Case> cases = {
        {ValidatorKind::Npc, "Bobby", "bobby", {"Alice", "Bob", "Bobby", "Mira", "alice", "bob", "mira"}},
        {ValidatorKind::Animation, "hammer", "dance", {"cast", "hammer", "sit", "wave"}},
        {ValidatorKind::Outfit, "robe", "cape", {"apron", "overalls", "robe", "summer_dress", "winter_coat"}},
        {ValidatorKind::Location, "inn", "rm_inn", {"forge", "inn", "town"}},
        {ValidatorKind::Building, "Forge", "forge", {"Forge", "Inn"}},
        {ValidatorKind::TrellisPoint, "inn/bar", "inn/door",
         {"forge/anvil", "inn/bar", "inn/hearth", "town/bench", "town/fountain", "town/gate"}},
        {ValidatorKind::Zone, "inn/hall", "inn/bar", {"forge/anvil", "inn/hall", "town/gate", "town/square"}},
        {ValidatorKind::Item, "wheat", "cake", {"apple", "bread", "fish", "iron_ore", "ruby", "wheat"}},
        {ValidatorKind::Bark, "laugh", "shout", {"hello", "laugh", "sigh"}},
        {ValidatorKind::Weather, "rain", "rainy", {"rain", "sunny"}},
        {ValidatorKind::Cutscene, "wedding", "funeral", {"festival_intro", "wedding"}},
        {ValidatorKind::Activity, "fishing", "mining", {"fishing", "reading"}},
        {ValidatorKind::Routine, "shopkeeping", "undefined", {"patrol", "shopkeeping"}},
        {ValidatorKind::Skill, "mining", "fighting", {"fishing", "mining"}},
        {ValidatorKind::TimeOfDay, "evening", "dusk", {"afternoon", "evening", "morning", "night"}},
    };
    const Program& program = shared_fixture_program();
    ResolutionScope scope = self_scope("s");
    // Makes the table hold as many cases as there are validator kinds, so adding a kind without a
    // case fails here.
    ASSERT_EQ(cases.size(), kValidatorKindCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(validator_kind_name(c.kind)));
        const ValueChecker& checker = value_checker(c.kind);
        CheckContext context = check_context(scope, c.kind);
        // check() takes the context and returns an error on failure, test() is the plain yes/no
        // form, and list() gives the values in the same order the error reports them.
        EXPECT_TRUE(checker.check(program, c.good, context));
        EXPECT_TRUE(checker.test(program, c.good));
        EXPECT_FALSE(checker.test(program, c.bad));
        EXPECT_EQ(checker.list(program), c.values);
        auto failed = checker.check(program, c.bad, context);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, validator_kind_name(c.kind));
        EXPECT_EQ(failed.error().found, c.bad);
        EXPECT_EQ(failed.error().possible_values, c.values);
        EXPECT_EQ(failed.error().limit, std::optional<uint64_t>(5));
    }
    // The free functions agree with the checkers: "Inn" is a building, and "town/well", though an
    // action point, is refused as a trellis point.
    EXPECT_TRUE(check_building(program, "Inn", check_context(scope, ValidatorKind::Building)));
    EXPECT_EQ(check_trellis_point(program, "town/well", check_context(scope, ValidatorKind::TrellisPoint)).error().kind,
              "trellis_point");
}

TEST(ValueCheckers, TheContextCarriesTheScopesNpcWhenItIsText) {
    ResolutionScope scope = self_scope("s");
    // self_scope alone sets no npc fact, so the context's npc is empty.
    EXPECT_EQ(check_context(scope, ValidatorKind::Item).npc, std::nullopt);
    // An npc fact that is a number is ignored; only a string fact fills the context's npc.
    scope.insert(std::string_view("npc"), WorldFact::f32(1));
    EXPECT_EQ(check_context(scope, ValidatorKind::Item).npc, std::nullopt);
    // Inserting under "npc" again replaces the number, and the context then carries both the
    // string and the requested kind.
    scope.insert(std::string_view("npc"), WorldFact::string("bob"));
    CheckContext context = check_context(scope, ValidatorKind::Zone);
    EXPECT_EQ(context.npc, std::optional<std::string_view>("bob"));
    EXPECT_EQ(context.kind, ValidatorKind::Zone);
}
