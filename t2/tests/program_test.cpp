/*
 * Tests the Program that build_program assembles from ProgramInputs and the lookups over it. Most
 * tests read the shared fixture program, and the rest build inputs by hand to pin down points,
 * name collisions and cameo aliases. NameSet, the name set used across the program, is checked for
 * byte-order listing, case-sensitive membership and independence of copies. The action-npc cases
 * install a recording emitter for each case and compare the diagnostics it took.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "t2/compiler/compiler.hpp"
#include "t2/program/lookups.hpp"
#include "t2/program/program.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/log_capture.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

// Builds an NpcRecord whose only filled field is its set of accepted names.
NpcRecord npc(std::initializer_list<const char*> names) {
    NpcRecord record;
    for (const char* name : names) record.accepted_names.insert(name);
    return record;
}

}  // namespace

// Duplicates collapse, so two pears leave three names. Membership is exact: Apple and apple are
// distinct, and neither APPLE nor the prefix pea is found. names_of lists by byte value, which
// puts the capital A first.
TEST(NameSets, ListInByteOrderAndFindByHashAfterCopiesAndMoves) {
    NameSet names{"pear", "Apple", "apple", "pear"};
    EXPECT_EQ(names.size(), 3u);
    EXPECT_FALSE(names.insert("apple"));
    EXPECT_TRUE(names.insert("fig"));
    EXPECT_EQ(names_of(names), (std::vector<std::string>{"Apple", "apple", "fig", "pear"}));

    // The copy, the moved-to set and the reassigned moved-from set each answer only for their own
    // contents. Equality compares contents, so the copy and the moved-to set match once both hold
    // plum.
    NameSet copy = names;
    NameSet moved = std::move(names);
    names = NameSet{"kiwi"};
    copy.insert("plum");
    for (std::string_view name : {"Apple", "apple", "fig", "pear"}) {
        EXPECT_TRUE(copy.contains(name)) << name;
        EXPECT_TRUE(moved.contains(name)) << name;
        EXPECT_FALSE(names.contains(name)) << name;
    }
    EXPECT_TRUE(copy.contains("plum"));
    EXPECT_FALSE(moved.contains("plum"));
    EXPECT_FALSE(moved.contains("APPLE"));
    EXPECT_FALSE(moved.contains("pea"));
    EXPECT_TRUE(names.contains("kiwi"));
    EXPECT_NE(copy, moved);
    moved.insert("plum");
    EXPECT_EQ(copy, moved);
}

TEST(BuildProgram, NpcsAndSpeakersByEveryAcceptedName) {
    const Program& program = shared_fixture_program();
    // Both accepted names of alice find the key alice, as npc and as speaker.
    for (const char* name : {"Alice", "alice"}) {
        auto found = lookup_npc_id(program.npcs, name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, "alice");
        auto speaker = lookup_speaker_id(program.speakers, name);
        ASSERT_TRUE(speaker) << name;
        EXPECT_EQ(*speaker, "alice");
    }
    // A cameo is a speaker under its key, speaking as the name recorded for it, and no NPC.
    EXPECT_TRUE(program.speakers.names.contains("bard"));
    EXPECT_EQ(*lookup_speaker_id(program.speakers, "bard"), "Travelling Bard");
    EXPECT_FALSE(program.npcs.by_name.contains("bard"));
    EXPECT_FALSE(lookup_npc_id(program.npcs, "bard"));
    EXPECT_EQ(program.speakers.names, (NameSet{"alice", "bard", "bob", "mira"}));

    // A failed lookup reports the table kind, the name given and the npc keys it could have been,
    // with no limit.
    auto unknown = lookup_npc_id(program.npcs, "Alicia");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, "npc_id");
    EXPECT_EQ(unknown.error().found, "Alicia");
    EXPECT_EQ(unknown.error().possible_values, (std::vector<std::string>{"alice", "bob", "mira"}));
    EXPECT_EQ(unknown.error().limit, std::nullopt);

    // The name a cameo speaks as is not itself a speaker name, so the lookup fails and lists the
    // four speaker keys.
    auto no_speaker = lookup_speaker_id(program.speakers, "Travelling Bard");
    ASSERT_FALSE(no_speaker);
    EXPECT_EQ(no_speaker.error().kind, "speaker_id");
    EXPECT_EQ(no_speaker.error().possible_values, (std::vector<std::string>{"alice", "bard", "bob", "mira"}));
}

// Each point is keyed by its location and name joined with a slash, so L/bench gives Point{L,
// bench}. Prop points go to action_points the same way. Zones, init facts and time-of-day slot 29
// are carried into the program as given.
TEST(BuildProgram, PointsOfTheTwoSetsAndCopiedTables) {
    ProgramInputs inputs;
    LocationRecord location;
    location.room_name = "rm_l";
    location.building = "Hall";
    location.points = {"bench"};
    location.prop_points = {"door"};
    inputs.locations.emplace("L", location);
    inputs.allowed_overlaps = {"L"};
    inputs.zones.emplace("L/bench", "L/yard");
    inputs.init_facts.emplace("mood", InitFact{WorldFact::f32(1), 4, ValidatorKind::Npc});
    inputs.time_of_day[29] = "late";
    Program program = build_program(std::move(inputs));

    EXPECT_EQ(names_of(program.locations.points), (std::vector<std::string>{"L/bench"}));
    EXPECT_EQ(program.locations.points.at("L/bench"), (Point{"L", "bench"}));
    EXPECT_EQ(names_of(program.locations.action_points), (std::vector<std::string>{"L/door"}));
    EXPECT_EQ(program.locations.action_points.at("L/door"), (Point{"L", "door"}));
    ASSERT_TRUE(program.locations.by_id.contains("L"));
    EXPECT_EQ(program.locations.by_id.at("L").building, std::optional<std::string>("Hall"));
    EXPECT_EQ(program.locations.allowed_overlaps, (NameSet{"L"}));
    EXPECT_EQ(program.zones.at("L/bench"), "L/yard");
    EXPECT_EQ(program.init_facts.at("mood").priority_value, 4u);
    EXPECT_EQ(program.time_of_day[29], "late");
}

// The fixture gives prompts no line limit, so max_lines is the largest uint64, and no special
// characters. Markers and player name length match those of lines.
TEST(BuildProgram, TextSettingsOfLinesAndPrompts) {
    const Program& program = shared_fixture_program();
    EXPECT_EQ(program.line_text.constraints.max_lines, 3u);
    EXPECT_EQ(program.line_text.constraints.max_width, 240u);
    EXPECT_EQ(program.line_text.constraints.special_characters, (std::vector<char32_t>{U'*', U'~'}));
    EXPECT_EQ(program.line_text.constraints.markers, (std::vector<std::string>{"pause", "wave"}));
    EXPECT_EQ(program.line_text.player_name_length, 8u);
    EXPECT_EQ(program.prompt_text.constraints.max_lines, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(program.prompt_text.constraints.max_width, 180u);
    EXPECT_TRUE(program.prompt_text.constraints.special_characters.empty());
    EXPECT_EQ(program.prompt_text.constraints.markers, (std::vector<std::string>{"pause", "wave"}));
    EXPECT_EQ(program.prompt_text.player_name_length, 8u);
    EXPECT_EQ(program.char_widths.at(U'W'), 10u);
    EXPECT_EQ(program.char_widths.at(U'a'), 6u);
}

// Both npcs accept Sam. samantha, the key later in order, takes it, with a warning naming both,
// while sam keeps its own lower-case name. The cameo keyed sam then takes the alias sam from npc
// sam, with a second warning.
TEST(BuildProgram, ANameTwoNpcsAcceptGoesToTheLaterKeyWithAWarning) {
    LogCapture log;
    ProgramInputs inputs;
    inputs.npc_files.emplace("sam", npc({"Sam", "sam"}));
    inputs.npc_files.emplace("samantha", npc({"Sam", "samantha"}));
    CameoData cameo;
    cameo.speaker_name = "Old Sam";
    inputs.cameo_files.emplace("sam", cameo);
    Program program = build_program(std::move(inputs));

    EXPECT_EQ(program.npcs.names.at("Sam"), "samantha");
    EXPECT_EQ(program.npcs.names.at("sam"), "sam");
    // The cameo's key replaces the NPC's accepted name among the speaker aliases.
    EXPECT_EQ(program.speakers.aliases.at("sam"), "Old Sam");
    EXPECT_EQ(program.speakers.aliases.at("Sam"), "samantha");
    EXPECT_EQ(log.text(),
              "warning npc `samantha` accepts the name `Sam` of npc `sam`; the name goes to `samantha`\n"
              "warning cameo `sam` replaces the speaker alias `sam` of npc `sam`\n");
}

// Each name in kValidatorKindNames parses to the kind whose value is its index and prints back
// unchanged. Matching is exact, so a different case, a trailing space, a hyphen or a plural fails
// with `unexpected validation`. value_or(Npc) would make a failed trellis_point parse visible.
TEST(BuildProgram, ValidatorNamesMatchExactly) {
    for (size_t code = 0; code < kValidatorKindCount; ++code) {
        auto kind = check_init_validator(kValidatorKindNames[code]);
        ASSERT_TRUE(kind) << kValidatorKindNames[code];
        EXPECT_EQ(size_t(*kind), code);
        EXPECT_EQ(validator_kind_name(*kind), kValidatorKindNames[code]);
    }
    EXPECT_EQ(check_init_validator("trellis_point").value_or(ValidatorKind::Npc), ValidatorKind::TrellisPoint);
    for (const char* bad : {"Npc", "NPC", "npc ", "", "time-of-day", "points"}) {
        auto kind = check_init_validator(bad);
        ASSERT_FALSE(kind) << bad;
        EXPECT_EQ(kind.error(), "unexpected validation");
    }
}

// new_compiler builds the program from the inputs with no error counted, and take_program moves it
// out of the compiler.
TEST(BuildProgram, NewCompilerBuildsTheProgramFromTheInputs) {
    Compiler compiler = new_compiler(FileHandler{}, fixture_program_inputs());
    EXPECT_EQ(compiler.error_count, 0u);
    EXPECT_EQ(compiler.program.npcs.names.at("Bobby"), "bob");
    Program program = take_program(std::move(compiler));
    EXPECT_EQ(program.items.size(), 6u);
}

TEST(Lookups, SelfScopeAndPortraitFallbacks) {
    ResolutionScope scope = self_scope("X");
    EXPECT_EQ(scope.size(), 1u);
    ASSERT_NE(scope.get("SELF"), nullptr);
    EXPECT_EQ(*scope.get("SELF")->if_string(), "X");

    const Program& program = shared_fixture_program();
    auto known = portrait_fallback(program.portrait_fallbacks, "happy");
    ASSERT_TRUE(known);
    EXPECT_EQ(*known, "happy");
    // A misspelled fallback lists the known ones and adds a help note naming the closest, happy
    // for hapy.
    auto unknown = portrait_fallback(program.portrait_fallbacks, "hapy");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, "portrait_fallbacks");
    EXPECT_EQ(unknown.error().found, "hapy");
    EXPECT_EQ(unknown.error().possible_values, (std::vector<std::string>{"happy", "neutral"}));
    EXPECT_EQ(unknown.error().notes().front(), "help: did you mean `happy`");
}

// compile_action_npc yields a failure after a report, no npc, or an npc key, and after every case
// the table holds no npc entry. A string is read as a template against the scope: <SELF> becomes
// alice/talk, which is no npc key, and <npc> needs an npc fact in the scope. With no entry, the
// scope's npc fact is resolved by accepted name, and the report for a bad one points at the table
// itself.
TEST(Lookups, TheNpcOfAnActionTable) {
    struct Case {
        const char* what;
        const char* toml;
        const char* scope_npc;  // null: none
        std::string npc;        // "-" none, "failed" after a report
        std::vector<std::string> diagnostics;
    };
    const std::vector<Case> cases = {
        {"npc by an accepted name", "npc = \"Bobby\"", nullptr, "bob", {}},
        {"npc by a template the scope answers", "npc = \"<SELF>\"", nullptr, "failed",
         {"UnexpectedVariant@`\"<SELF>\"`: variant `alice/talk` not found in `npc_id`"}},
        {"npc by a template of the scope's npc", "npc = \"<npc>\"", "mira", "mira", {}},
        {"npc the scope cannot resolve", "npc = \"<npc>\"", nullptr, "failed",
         {"ActionRequiresKnownNpc@`\"<npc>\"`: this template string needs to resolve at compile time to a known "
          "npc"}},
        {"an npc template that does not parse", "npc = \"npc>\"", nullptr, "failed",
         {"TemplateParseError@`\"npc>\"`: `>` needs a matching `<` before it"}},
        {"an npc of the wrong kind", "npc = 1", nullptr, "failed",
         {"MismatchedTypes@`1`: expected `String`, found `Integer`"}},
        {"no npc: the scope's", "", "Alice", "alice", {}},
        {"no npc anywhere", "", nullptr, "-", {}},
        {"no npc and a scope naming none", "", "zed", "failed",
         {"UnexpectedVariant@table: variant `zed` not found in `npc_id`"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingEmitter& emitter = install_recording_emitter();
        ResolutionScope scope = self_scope("alice/talk");
        if (c.scope_npc) scope.insert(std::string_view("npc"), WorldFact::string(c.scope_npc));
        PropertyTable table = snippet_table(c.toml, "heart_points_data");
        SourceSpan span = table.span;
        auto npc = compile_action_npc(table, scope, shared_fixture_program());
        // Maps the nested result to the case's text: `failed`, `-` for no npc, or the key.
        std::string got = !npc ? "failed" : (*npc ? **npc : "-");
        EXPECT_EQ(got, c.npc);
        EXPECT_EQ(describe_records(emitter.take(), c.toml, span), c.diagnostics);
        EXPECT_FALSE(table.entries.contains("npc"));
    }
}
