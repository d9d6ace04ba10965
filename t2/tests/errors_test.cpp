/*
 * Checks the text of each error kind in the catalogue: message, label, notes and severity. It also
 * covers how `UnexpectedVariant` orders, limits and suggests candidates, the debug form of errors,
 * the `is<T>` kind test, and the free `suggestion` helper. Most cases are rows of a table that one
 * loop compares field by field against the error's own methods.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "t2/diagnostics/errors.hpp"

using namespace t2;

namespace {

// One table row: the error and the texts it must produce, in the aggregate order error, message,
// label, notes, severity.
struct Texts {
    std::unique_ptr<T2Error> error;
    std::string message;
    std::string label;
    std::vector<std::string> notes;
    // Defaults to `Error`, so only rows for warnings give a severity.
    Severity severity = Severity::Error;
};

}  // namespace

TEST(ErrorCatalogue, MessagesLabelsNotesAndSeverities) {
    using V = std::vector<std::string>;
    std::vector<Texts> cases;
    // The string passed in becomes the label unchanged, while the message is the fixed "input
    // error".
    cases.push_back({std::make_unique<InputError>("expected a value at line 2 column 3"), "input error",
                     "expected a value at line 2 column 3", {}});
    cases.push_back({std::make_unique<MismatchedTypes>("Table", "String"), "mismatched types",
                     "expected `Table`, found `String`", {}});
    // The label names the missing property first and the table second; the candidates appear in a
    // note, joined as "`a`, and `b`".
    cases.push_back({std::make_unique<TableMissingProperty>("line", "local", V{"a", "b"}), "table missing property",
                     "property `local` not found; required on line", {"possible values are `a`, and `b`"}});
    cases.push_back({std::make_unique<UnexpectedProperty>("spekaer"), "unexpected property",
                     "unexpected property `spekaer` found", {"help: remove this property"}});
    cases.push_back({std::make_unique<UnnecessaryProperty>(), "property is not necessary",
                     "this property is not necessary, because it is either assumed or the default value",
                     {"help: remove this property"}, Severity::Warning});
    cases.push_back({std::make_unique<ExplicitInitLine>(), "illegal line name `init`",
                     "`init` is the assumed default line, so no line can be named `init`",
                     {"help: try changing this line name to something else"}});
    // With a second speaker, the label names both and the help offers both `speaker` settings.
    cases.push_back({std::make_unique<DiamondSpeakerProblem>("l3", "alice", std::string("bob")),
                     "diamond speaker problem detected", "line l3 inherited speakers alice and bob",
                     {"help: consider setting an explicit speaker with `speaker = \"alice\"` or `speaker = \"bob\"`"}});
    // With no second speaker, the label says "unknown npc" and the help offers only the first
    // speaker.
    cases.push_back({std::make_unique<DiamondSpeakerProblem>("l3", "alice", std::nullopt),
                     "diamond speaker problem detected", "line l3 inherited speakers alice and unknown npc",
                     {"help: consider setting an explicit speaker with `speaker = \"alice\"`"}});
    cases.push_back({std::make_unique<UnusedLine>(), "line not referenced anywhere",
                     "this line is not used as an `initial_line`, nor do any other lines `next_line` to it", {},
                     Severity::Warning});
    cases.push_back({std::make_unique<EmptyNextLines>(), "cannot have empty `next` property", "cannot have `next = []`",
                     {"help: remove the entire property to have a line which finishes a conversation"}});
    cases.push_back({std::make_unique<NextLineAndPromptsBothPresent>(), "`next_line` and `prompts` are both present",
                     "`next_line` and `prompts` are both present; you must either have one, or none to, but not both", {}});
    cases.push_back({std::make_unique<FinalNextLineMustHaveNoRequirements>(),
                     "final line option in a `next` array must have no requirements",
                     "the final line option in a `next` array must have no requirements", {}});
    // A key close to a valid one gets a "did you mean" help naming the nearest.
    cases.push_back({std::make_unique<NextLineKeyInvalid>("secnod", V{"second", "third"}), "invalid key",
                     "invalid key `secnod`", {"help: did you mean `second`"}});
    // A key close to no valid one gets no notes at all.
    cases.push_back({std::make_unique<NextLineKeyInvalid>("zzz", V{"second"}), "invalid key", "invalid key `zzz`", {}});
    cases.push_back({std::make_unique<NoSpeakerAndExplicitSpeaker>(), "no speaker and explicit speaker",
                     "cannot have both `no_speaker` and an explicit `speaker`", {"help: remove the explicit `speaker`"}});
    cases.push_back({std::make_unique<NoSpeakerAndExplicitPortrait>(), "no speaker and explicit portrait",
                     "cannot have both `no_speaker` and an explicit `portrait`", {"help: remove the explicit `portrait`"}});
    cases.push_back({std::make_unique<ActionCannotBeEmpty>(), "action cannot be empty",
                     "actions must have an action name, such as `routine`", {}});
    cases.push_back({std::make_unique<MultipleInvalidActionNames>(), "multiple, invalid action names were found",
                     "multiple, invalid action names were found", {}});
    cases.push_back({std::make_unique<ActionRequiresKnownNpc>(), "template must resolve to an npc",
                     "this template string needs to resolve at compile time to a known npc", {}});
    // `FactType::Float` is shown to users as `number` and `String` as `string`.
    cases.push_back({std::make_unique<WrongType>(FactType::Float, FactType::String), "wrong type for world fact",
                     "we expected `number` but found `string`", {}});
    cases.push_back({std::make_unique<BadComparator>(), "invalid comparator used",
                     "this comparator is invalid for the given world-fact", {}});
    cases.push_back({std::make_unique<MissingOffsetFrom>(), "missing a `subtract_from`",
                     "requires a `subtract_from` to be set", {"help: add a `subtract_from = \"date_time\""}});
    cases.push_back({std::make_unique<TooManySubtracts>(), "`subtract` and `subtract_from` are contradictory",
                     "cannot have `subtract` and `subtract_from` -- since the order is unspecified, the result is unspecified",
                     {}});
    cases.push_back({std::make_unique<ValueMustBeNumeric>(), "requires numeric value",
                     "`subtract`, `subtract_from`, or `numeric_positive` require a numeric value",
                     {"help: maybe add a `parser` to convert to a numeric?"}});
    cases.push_back({std::make_unique<CanOnlyAddNumerics>(), "only numbers can use the `add` or `subtract` operator",
                     "tried to add or subtract a non-number -- only numbers can be added or subtracted", {}});
    cases.push_back({std::make_unique<WorldFactNotPresent>(), "world fact not present", "a world fact is required`",
                     {"help: add a world_fact or delete the entire entry"}});
    cases.push_back({std::make_unique<OutOfContextGiftProperty>("gift_desire"), "out of context gift property",
                     "`gift_desire` cannot be used outside of a gift line`", {"help: add `kind = \"gift\"`"}});
    cases.push_back({std::make_unique<EmptyItinerary>(), "itinerary is empty",
                     "itineraries must have at least one entry in them, preferably at 6am", {}});
    cases.push_back({std::make_unique<LackingCoverage>("alice"), "lacking coverage of given tag",
                     "`alice` is a member of tag, but schedule does not cover `alice`", {}});
    cases.push_back({std::make_unique<ShowOnceAndRefresh>(), "show_once and refresh present",
                     "we cannot show_once and refresh", {}});
    // Both arguments are seconds of the day: 46860 s is 13 h 1 min, shown as "1:01pm", and 86400 s
    // is 24 h, shown as "12:00am".
    cases.push_back({std::make_unique<DelayedArrivalActionTooDelayed>(46860, 86400),
                     "delayed arrival action is too delayed",
                     "arrival_action is delayed to 1:01pm, but the next departure (or end of day) occurs at 12:00am", {}});
    for (const Texts& c : cases) {
        // Names the failing row by its type name, since the rows share one loop.
        SCOPED_TRACE(std::string(c.error->type_name()));
        EXPECT_EQ(c.error->message(), c.message);
        EXPECT_EQ(c.error->label(), c.label);
        EXPECT_EQ(c.error->notes(), c.notes);
        EXPECT_EQ(c.error->severity(), c.severity);
    }
}

// The help names the nearest candidate. The "expected" listing is ordered nearest first, so
// `Shopkeeper` leads although `Smith` was given first.
TEST(ErrorCatalogue, UnexpectedVariantSuggestsAndListsNearestFirst) {
    UnexpectedVariant shopkeeper("npc_id", "Shopkeper", {"Smith", "Shopkeeper"});
    EXPECT_EQ(shopkeeper.message(), "unexpected variant");
    EXPECT_EQ(shopkeeper.label(), "variant `Shopkeper` not found in `npc_id`");
    EXPECT_EQ(shopkeeper.notes(),
              (std::vector<std::string>{"help: did you mean `Shopkeeper`", "expected: `Shopkeeper`, or `Smith`"}));

    // When nothing is close enough, the help line is left out and only the listing remains; here
    // it keeps the given order.
    UnexpectedVariant far("kind", "zzzzzzzz", {"normal", "gift"});
    EXPECT_EQ(far.notes(), (std::vector<std::string>{"expected: `normal`, or `gift`"}));

    // No candidates still yields the "expected: " note, with nothing after it.
    UnexpectedVariant none("kind", "x", {});
    EXPECT_EQ(none.notes(), (std::vector<std::string>{"expected: "}));

    // With a limit of 2, only the two nearest of the five candidates are listed, and the other 5 -
    // 2 = 3 are counted as "or 3 others".
    UnexpectedVariant limited("trellis_point", "town/bench", {"a/x", "town/bench2", "b/y", "town/benc", "c/z"}, 2);
    EXPECT_EQ(limited.notes(), (std::vector<std::string>{"help: did you mean `town/bench2`",
                                                          "expected: `town/bench2`, or `town/benc`, or 3 others"}));
    // A limit above the candidate count adds no "others" tail.
    UnexpectedVariant within("k", "a", {"a1", "b"}, 5);
    EXPECT_EQ(within.notes().back(), "expected: `a1`, or `b`");

    // Equally distant values keep their order; an equally similar later candidate wins the help.
    UnexpectedVariant tie("k", "hat", {"cat", "bat"});
    // `cat` and `bat` are each one letter from `hat`, so the listing keeps their order while the
    // help goes to the later `bat`.
    EXPECT_EQ(tie.notes(), (std::vector<std::string>{"help: did you mean `bat`", "expected: `cat`, or `bat`"}));
}

// Debug forms name the kind and each field. Strings are quoted with inner quotes escaped, the
// limit shows as `Some(5)`, a kind without fields is its bare name, and fact types use their
// enumerator names.
TEST(ErrorCatalogue, DebugFormsNameTheKindAndItsFields) {
    EXPECT_EQ(MismatchedTypes("Table", "String").debug(), "MismatchedTypes { expected: \"Table\", found: \"String\" }");
    EXPECT_EQ(UnexpectedVariant("k", "a\"b", {"x"}, 5).debug(),
              "UnexpectedVariant { kind: \"k\", found: \"a\\\"b\", possible_values: [\"x\"], limit: Some(5) }");
    EXPECT_EQ(EmptyItinerary().debug(), "EmptyItinerary");
    EXPECT_EQ(WrongType(FactType::Int, FactType::Undefined).debug(), "WrongType { expected: Int, found: Undefined }");
    std::unique_ptr<T2Error> error = std::make_unique<UnusedLine>();
    // `is<T>` tests the dynamic kind through a base pointer.
    EXPECT_TRUE(error->is<UnusedLine>());
    EXPECT_FALSE(error->is<UnnecessaryProperty>());
}

// `suggestion` returns the help text for a close enough candidate, or nullopt.
TEST(ErrorCatalogue, Suggestions) {
    EXPECT_EQ(suggestion("Shopkeper", {"Shopkeeper", "Smith"}), "help: did you mean `Shopkeeper`");
    EXPECT_EQ(suggestion("qqqq", {"Shopkeeper", "Smith"}), std::nullopt);
    // An empty string against an empty candidate gives no suggestion.
    EXPECT_EQ(suggestion("", {""}), std::nullopt);
    EXPECT_EQ(suggestion("ab", {"abc"}), "help: did you mean `abc`");  // 2/3 is similar enough
}

