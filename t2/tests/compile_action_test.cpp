/*
 * Table-driven tests of compile_action. Each row's TOML snippet becomes an "action" property
 * table, which is compiled against the shared fixture program in a scope whose npc fact the row
 * picks. The result is compared on the dumped action record and on diagnostics rendered from what
 * the recording emitter captured. compile installs the emitter before compiling and takes its
 * records afterwards, and run traces each row by its description. The last test reads the raw
 * error records to check notes and candidate lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/action/compile_action.hpp"
#include "t2/program/lookups.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

// The scope's `npc`: 'a' alice, 'z' a name no NPC accepts, '-' none.
struct ActionRow {
    const char* what;
    const char* toml;
    std::string action;  // the record text, or "none"
    // Each diagnostic is in the form Kind@`source`: message, as describe_records renders it from
    // the records, the snippet text and the table's span.
    std::vector<std::string> diagnostics;
    // The default 'a' compiles most rows with alice as the scope's npc.
    char npc = 'a';
};

// Starts from the "alice/talk" self scope and adds an npc fact only for 'a' and 'z'. 'z' binds
// "zed", so rows that fall back to the scope's npc fail with an npc_id error.
ResolutionScope scope_for(char npc) {
    ResolutionScope scope = self_scope("alice/talk");
    if (npc == 'a') scope.insert(std::string_view("npc"), WorldFact::string("alice"));
    if (npc == 'z') scope.insert(std::string_view("npc"), WorldFact::string("zed"));
    return scope;
}

struct CompiledAction {
    std::string action;
    std::vector<std::string> diagnostics;
    std::vector<ErrorRecord> records;
};

// Compiles one snippet and collects both its action text and its diagnostics.
CompiledAction compile(const std::string& text, char npc) {
    RecordingEmitter& emitter = install_recording_emitter();
    ResolutionScope scope = scope_for(npc);
    PropertyTable table = snippet_table(text, "action");
    // The span is copied before the table is moved into compile_action, because describe_records
    // needs it afterwards.
    SourceSpan span = table.span;
    std::optional<Action> action = compile_action(std::move(table), scope, shared_fixture_program());
    CompiledAction out;
    // A compiled action is dumped as its JSON record. A failed compile gives "none".
    out.action = action ? dump_action(*action) : "none";
    out.records = emitter.take();
    out.diagnostics = describe_records(out.records, text, span);
    return out;
}

void run(const std::vector<ActionRow>& rows) {
    for (const ActionRow& row : rows) {
        // SCOPED_TRACE makes any failing expectation name its row.
        SCOPED_TRACE(row.what);
        CompiledAction got = compile(row.toml, row.npc);
        EXPECT_EQ(got.action, row.action);
        EXPECT_EQ(got.diagnostics, row.diagnostics);
    }
}

// Both the string and table forms report an unknown item as "apples" missing from ItemId.
const std::string kNoItem = "UnexpectedVariant@`\"apples\"`: variant `apples` not found in `ItemId`";

}  // namespace

// gold truncates 2.9 to 2. The float form of heart_points has a null npc, while the table form
// takes the scope's npc, an accepted name ("Bobby" gives bob) or a template such as "<npc>". An
// integer heart_points is rejected because it is not a table. 3.5e38 counts as not finite. With
// 'z', the npc_id error points at the whole table.
TEST(CompileAction, ItemGoldAndHeartPoints) {
    run({
        {"item as a string", "item = \"apple\"", R"({"type":"item","content":{"item_id":"apple","count":1}})", {}},
        {"item as an unknown string", "item = \"apples\"", "none", {kNoItem}},
        {"item as a table", "item = { item = \"fish\", count = 3 }",
         R"({"type":"item","content":{"item_id":"fish","count":3}})", {}},
        {"item as a table without count", "item = { item = \"fish\" }",
         R"({"type":"item","content":{"item_id":"fish","count":1}})", {}},
        {"item as a table without item", "item = { count = 3 }", "none",
         {"TableMissingProperty@`{ count = 3 }`: property `item` not found; required on items_data"}},
        {"item as a table with an unknown item", "item = { item = \"apples\" }", "none", {kNoItem}},
        {"item with a count of the wrong kind", "item = { item = \"fish\", count = \"two\" }", "none",
         {"MismatchedTypes@`\"two\"`: expected `Integer`, found `String`"}},
        {"item of another kind", "item = 5", "none", {"MismatchedTypes@`5`: expected `Table`, found `Integer`"}},
        {"gold", "gold = 50", R"({"type":"gold","content":50})", {}},
        {"gold from a float", "gold = 2.9", R"({"type":"gold","content":2})", {}},
        {"gold of the wrong kind", "gold = \"lots\"", "none",
         {"MismatchedTypes@`\"lots\"`: expected `Integer`, found `String`"}},
        {"heart_points as a float", "heart_points = 2.5", R"({"type":"heart_points","content":{"npc":null,"amount":2.5}})",
         {}},
        {"heart_points as an integer", "heart_points = 2", "none",
         {"MismatchedTypes@`2`: expected `Table`, found `Integer`"}},
        {"heart_points as a table takes the scope's npc", "heart_points = { amount = 3 }",
         R"({"type":"heart_points","content":{"npc":"alice","amount":3.0}})", {}},
        {"heart_points with no npc anywhere", "heart_points = { amount = -1 }",
         R"({"type":"heart_points","content":{"npc":null,"amount":-1.0}})", {}, '-'},
        {"heart_points naming an npc by an accepted name", "heart_points = { amount = 1, npc = \"Bobby\" }",
         R"({"type":"heart_points","content":{"npc":"bob","amount":1.0}})", {}},
        {"heart_points naming an npc by a template", "heart_points = { amount = 1, npc = \"<npc>\" }",
         R"({"type":"heart_points","content":{"npc":"alice","amount":1.0}})", {}},
        {"heart_points without amount", "heart_points = { npc = \"bob\" }", "none",
         {"TableMissingProperty@`{ npc = \"bob\" }`: property `amount` not found; required on heart_points_data"}},
        {"heart_points that is not finite", "heart_points = -inf", "none",
         {"MismatchedTypes@`-inf`: expected `finite number`, found `Float`"}},
        {"heart_points that rounds to infinity", "heart_points = { amount = 3.5e38 }", "none",
         {"MismatchedTypes@`3.5e38`: expected `finite number`, found `Float`"}},
        {"heart_points whose npc does not resolve", "heart_points = { amount = 1, npc = \"<nobody>\" }", "none",
         {"ActionRequiresKnownNpc@`\"<nobody>\"`: this template string needs to resolve at compile time to a known "
          "npc"}},
        {"heart_points naming no npc", "heart_points = { amount = 1, npc = \"zed\" }", "none",
         {"UnexpectedVariant@`\"zed\"`: variant `zed` not found in `npc_id`"}},
        {"heart_points with an npc template that does not parse", "heart_points = { amount = 1, npc = \"<npc\" }",
         "none", {"TemplateParseError@`\"<npc\"`: `<` needs a matching `>`"}},
        {"heart_points with an npc of the wrong kind", "heart_points = { amount = 1, npc = 3 }", "none",
         {"MismatchedTypes@`3`: expected `String`, found `Integer`"}},
        {"heart_points in a scope naming no npc", "heart_points = { amount = 1 }", "none",
         {"UnexpectedVariant@`{ amount = 1 }`: variant `zed` not found in `npc_id`"}, 'z'},
    });
}

// Animations and outfits are checked against the chosen npc's own set. "hammer" and "apron" fail
// for alice but pass for bob. The string form of animation needs a known scope npc, while the
// table form can name bob in a scope with none. "Bob" resolves like "bob".
TEST(CompileAction, AnimationsAndOutfitsOfAKnownNpc) {
    run({
        {"animation as a string", "animation = \"wave\"", R"({"type":"animation","content":{"npc":"alice","animation":"wave"}})",
         {}},
        {"another npc's animation", "animation = \"hammer\"", "none",
         {"UnexpectedVariant@`\"hammer\"`: variant `hammer` not found in `animation_cycles`"}},
        {"animation as a string without an npc", "animation = \"wave\"", "none",
         {"ActionRequiresKnownNpc@`\"wave\"`: this template string needs to resolve at compile time to a known npc"},
         '-'},
        {"animation as a string in a scope naming no npc", "animation = \"wave\"", "none",
         {"UnexpectedVariant@`\"wave\"`: variant `zed` not found in `npc_id`"}, 'z'},
        {"animation as a table", "animation = { npc = \"bob\", animation = \"hammer\" }",
         R"({"type":"animation","content":{"npc":"bob","animation":"hammer"}})", {}, '-'},
        {"animation as a table without an npc", "animation = { animation = \"hammer\" }", "none",
         {"ActionRequiresKnownNpc@`{ animation = \"hammer\" }`: this template string needs to resolve at compile "
          "time to a known npc"},
         '-'},
        {"animation as a table without animation", "animation = { npc = \"bob\" }", "none",
         {"TableMissingProperty@`{ npc = \"bob\" }`: property `animation` not found; required on "
          "animation_request_data"}},
        {"animation of another kind", "animation = 3", "none", {"MismatchedTypes@`3`: expected `Table`, found `Integer`"}},
        {"outfit as a string", "outfit = \"winter_coat\"", R"({"type":"outfit","content":{"npc":"alice","outfit":"winter_coat"}})",
         {}},
        {"another npc's outfit", "outfit = \"apron\"", "none",
         {"UnexpectedVariant@`\"apron\"`: variant `apron` not found in `outfit`"}},
        {"outfit as a table", "outfit = { npc = \"Bob\", outfit = \"apron\" }",
         R"({"type":"outfit","content":{"npc":"bob","outfit":"apron"}})", {}},
        {"outfit as a table naming another npc's outfit", "outfit = { npc = \"Bob\", outfit = \"robe\" }", "none",
         {"UnexpectedVariant@`\"robe\"`: variant `robe` not found in `outfit`"}},
        {"outfit without outfit", "outfit = { npc = \"Bob\" }", "none",
         {"TableMissingProperty@`{ npc = \"Bob\" }`: property `outfit` not found; required on outfit"}},
        {"outfit of another kind", "outfit = true", "none", {"MismatchedTypes@`true`: expected `Table`, found `Boolean`"}},
    });
}

// A bark string with no scope npc still compiles with a null npc, unlike animation. The bubble
// "think" maps to thought and "talk" to speech. An unknown bubble reports an error but keeps
// speech and still yields the action. unlock_recipe rejects "apple" with an ItemId error because
// it is no recipe. A routine of "undefined" gives a null routine_id.
TEST(CompileAction, BarksAndTypedIds) {
    run({
        {"bark as a string", "bark = \"hello\"",
         R"({"type":"bark","content":{"npc":"alice","bark":"hello","bubble":"speech"}})", {}},
        {"bark as a string without an npc", "bark = \"hello\"",
         R"({"type":"bark","content":{"npc":null,"bark":"hello","bubble":"speech"}})", {}, '-'},
        {"bark as a string in a scope naming no npc", "bark = \"hello\"", "none",
         {"UnexpectedVariant@`\"hello\"`: variant `zed` not found in `npc_id`"}, 'z'},
        {"an unknown bark", "bark = \"helo\"", "none", {"UnexpectedVariant@`\"helo\"`: variant `helo` not found in `BarkId`"}},
        {"bark as a table that thinks", "bark = { bark = \"sigh\", bubble = \"think\" }",
         R"({"type":"bark","content":{"npc":"alice","bark":"sigh","bubble":"thought"}})", {}},
        {"bark as a table that talks", "bark = { bark = \"sigh\", bubble = \"talk\", npc = \"mira\" }",
         R"({"type":"bark","content":{"npc":"mira","bark":"sigh","bubble":"speech"}})", {}},
        {"bark with an unknown bubble keeps speech", "bark = { bark = \"sigh\", bubble = \"shout\" }",
         R"({"type":"bark","content":{"npc":"alice","bark":"sigh","bubble":"speech"}})",
         {"UnexpectedVariant@`\"shout\"`: variant `shout` not found in `speech_bubble`"}},
        {"bark as a table without bark", "bark = { bubble = \"think\" }", "none",
         {"TableMissingProperty@`{ bubble = \"think\" }`: property `bark` not found; required on bark_data"}},
        {"bark of another kind", "bark = 1.5", "none", {"MismatchedTypes@`1.5`: expected `Table`, found `Float`"}},
        {"unlock_recipe", "unlock_recipe = \"cake\"", R"({"type":"unlock_recipe","content":"cake"})", {}},
        {"unlock_recipe of an item that is no recipe", "unlock_recipe = \"apple\"", "none",
         {"UnexpectedVariant@`\"apple\"`: variant `apple` not found in `ItemId`"}},
        {"unlock_recipe of another kind", "unlock_recipe = 1", "none",
         {"MismatchedTypes@`1`: expected `String`, found `Integer`"}},
        {"cutscene", "cutscene = \"wedding\"", R"({"type":"cutscene","content":"wedding"})", {}},
        {"an unknown cutscene", "cutscene = \"weding\"", "none",
         {"UnexpectedVariant@`\"weding\"`: variant `weding` not found in `CutsceneId`"}},
        {"cutscene of another kind", "cutscene = {}", "none", {"MismatchedTypes@`{}`: expected `String`, found `Table`"}},
        {"activity as a string", "activity = \"fishing\"",
         R"({"type":"activity","content":{"npc":"alice","activity_id":"fishing"}})", {}},
        {"an unknown activity", "activity = \"swimming\"", "none",
         {"UnexpectedVariant@`\"swimming\"`: variant `swimming` not found in `ActivityId`"}},
        {"activity as a table", "activity = { activity = \"reading\", npc = \"mira\" }",
         R"({"type":"activity","content":{"npc":"mira","activity_id":"reading"}})", {}},
        {"activity as a table without activity", "activity = { npc = \"mira\" }", "none",
         {"TableMissingProperty@`{ npc = \"mira\" }`: property `activity` not found; required on activity"}},
        {"activity of another kind", "activity = 2", "none", {"MismatchedTypes@`2`: expected `Table`, found `Integer`"}},
        {"routine undefined", "routine = \"undefined\"", R"({"type":"routine","content":{"npc":"alice","routine_id":null}})",
         {}},
        {"routine", "routine = \"patrol\"", R"({"type":"routine","content":{"npc":null,"routine_id":"patrol"}})", {}, '-'},
        {"an unknown routine", "routine = \"patroll\"", "none",
         {"UnexpectedVariant@`\"patroll\"`: variant `patroll` not found in `RoutineId`"}},
        {"routine as a table", "routine = { routine = \"undefined\", npc = \"bob\" }",
         R"({"type":"routine","content":{"npc":"bob","routine_id":null}})", {}},
        {"routine as a table without routine", "routine = { npc = \"bob\" }", "none",
         {"TableMissingProperty@`{ npc = \"bob\" }`: property `routine` not found; required on routine_data"}},
        {"routine of another kind", "routine = [\"patrol\"]", "none",
         {"MismatchedTypes@`[\"patrol\"]`: expected `Table`, found `Array`"}},
    });
}

// prop and destroy_prop split "location/point" into its two parts, and "inn/bar" is rejected as a
// point. can_talk takes a name, a table's npc or the scope's npc. With none of these it yields no
// action and no diagnostic.
TEST(CompileAction, PointsCanTalkAndBlackout) {
    run({
        {"prop", "prop = \"inn/door\"", R"({"type":"prop","content":{"location_id":"inn","point_name":"door"}})", {}},
        {"prop at a point without a prop name", "prop = \"inn/bar\"", "none",
         {"UnexpectedVariant@`\"inn/bar\"`: variant `inn/bar` not found in `point`"}},
        {"destroy_prop", "destroy_prop = \"town/well\"",
         R"({"type":"destroy_prop","content":{"location_id":"town","point_name":"well"}})", {}},
        {"destroy_prop of another kind", "destroy_prop = [\"town/well\"]", "none",
         {"MismatchedTypes@`[\"town/well\"]`: expected `String`, found `Array`"}},
        {"can_talk as a string", "can_talk = \"Bobby\"", R"({"type":"can_talk","content":"bob"})", {}},
        {"can_talk naming no npc", "can_talk = \"Robert\"", "none",
         {"UnexpectedVariant@`\"Robert\"`: variant `Robert` not found in `npc_id`"}},
        {"can_talk as a table", "can_talk = { npc = \"mira\" }", R"({"type":"can_talk","content":"mira"})", {}},
        {"can_talk as a table takes the scope's npc", "can_talk = {}", R"({"type":"can_talk","content":"alice"})", {}},
        {"can_talk without any npc is dropped silently", "can_talk = {}", "none", {}, '-'},
        {"can_talk of another kind", "can_talk = 1", "none", {"MismatchedTypes@`1`: expected `Table`, found `Integer`"}},
        {"blackout", "blackout = 3", R"({"type":"blackout","content":3})", {}},
        {"blackout of the wrong kind", "blackout = \"dark\"", "none",
         {"MismatchedTypes@`\"dark\"`: expected `Integer`, found `String`"}},
    });
}

// Shows which key wins and which leftovers get reported. gold is picked over cutscene, and payload
// leftovers are reported before the table's. String forms, the float form, blackout and a failed
// action drop the table's leftovers silently. Activity drops its payload leftovers but reports the
// table's, and the can_talk string reports the table's.
TEST(CompileAction, MissingKeysAndLeftovers) {
    run({
        {"an empty table", "", "none", {"ActionCannotBeEmpty@table: actions must have an action name, such as `routine`"}},
        {"one unknown key", "itme = \"apple\"", "none", {"UnexpectedVariant@table: variant `itme` not found in `action`"}},
        {"two unknown keys", "foo = 1\nbar = 2", "none",
         {"MultipleInvalidActionNames@table: multiple, invalid action names were found"}},
        {"the payload's leftovers, then the table's", "item = { item = \"fish\", colour = \"red\" }\ngold = 5",
         R"({"type":"item","content":{"item_id":"fish","count":1}})",
         {"UnexpectedProperty@`colour = \"red\"`: unexpected property `colour` found",
          "UnexpectedProperty@`gold = 5`: unexpected property `gold` found"}},
        {"gold is looked for before cutscene", "cutscene = \"wedding\"\ngold = 5", R"({"type":"gold","content":5})",
         {"UnexpectedProperty@`cutscene = \"wedding\"`: unexpected property `cutscene` found"}},
        {"string forms drop their leftovers", "item = \"apple\"\nextra = 1",
         R"({"type":"item","content":{"item_id":"apple","count":1}})", {}},
        {"the float form drops its leftovers", "heart_points = 1.5\nextra = 1",
         R"({"type":"heart_points","content":{"npc":null,"amount":1.5}})", {}},
        {"blackout drops its leftovers", "blackout = 1\nextra = 1", R"({"type":"blackout","content":1})", {}},
        {"activity's payload leftovers are dropped", "activity = { activity = \"reading\", mood = 1 }\nextra = 1",
         R"({"type":"activity","content":{"npc":"alice","activity_id":"reading"}})",
         {"UnexpectedProperty@`extra = 1`: unexpected property `extra` found"}},
        {"can_talk as a string reports the table's leftovers", "can_talk = \"bob\"\nextra = 1",
         R"({"type":"can_talk","content":"bob"})", {"UnexpectedProperty@`extra = 1`: unexpected property `extra` found"}},
        {"a failed action drops its leftovers", "item = \"apples\"\nextra = 1", "none", {kNoItem}},
        {"the bark table's leftovers", "bark = { bark = \"sigh\", loud = true }",
         R"({"type":"bark","content":{"npc":"alice","bark":"sigh","bubble":"speech"}})",
         {"UnexpectedProperty@`loud = true`: unexpected property `loud` found"}},
    });
}

TEST(CompileAction, AMisspeltKeySuggestsTheActionAndAPointListsTheFiveNearest) {
    // The misspelt key gives one record with two notes, and the first suggests `item`.
    CompiledAction misspelt = compile("itme = \"apple\"", 'a');
    ASSERT_EQ(misspelt.records.size(), 1u);
    std::vector<std::string> notes = misspelt.records[0].error->notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "help: did you mean `item`");

    // "doorway" matches no point, so the error lists the fixture's six points as possible values.
    CompiledAction point = compile("prop = \"doorway\"", 'a');
    ASSERT_EQ(point.records.size(), 1u);
    const auto* variant = point.records[0].error->as<UnexpectedVariant>();
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->kind, "point");
    EXPECT_EQ(variant->possible_values.size(), 6u);
    notes = variant->notes();
    ASSERT_FALSE(notes.empty());
    // Only the five nearest are named, so the last note counts the 6 - 5 = 1 left over.
    EXPECT_TRUE(notes.back().ends_with(", or 1 others")) << notes.back();
}
