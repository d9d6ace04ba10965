/*
 * Table-driven tests of `compile_write`. Each row gives a TOML snippet under "writes", the
 * expected dump of the compiled Write ("none" when nothing compiles) and the diagnostics expected.
 * Some faults still yield a write with a fallback: an unknown operator becomes Set, an unknown
 * parser becomes none, and an unparsable expiry becomes 0. Others yield none, such as an
 * unresolvable value, adding a non-number, a non-finite float, no fact or two facts. The scope
 * gives `npc` = "alice" and `count` = 3 to templates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/program/lookups.hpp"
#include "t2/database/write.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

// `record` is the expected `dump_write` text or "none". `diagnostics` are the expected rendered
// records, in order.
struct WriteRow {
    const char* what;
    const char* toml;
    std::string record;
    std::vector<std::string> diagnostics;
};

// Builds the text `dump_write` should produce. The defaults describe a plain Set with no parser
// that never expires.
std::string write(std::string name, std::string value, std::string op = "Set", std::string parser = "none",
                  std::string expires = "never") {
    return "Write { name: " + name + ", value: " + value + ", op: " + op + ", parser: " + parser +
           ", expires: " + expires + " }";
}

}  // namespace

// Worked values: "1h 30n" dumps as 5400 seconds, and "7:00pm" under day_time as 68400, which is 19
// × 3600. An expiry that fails to parse still gives 0 seconds, but one of the wrong kind leaves
// the write never expiring. An undeclared fact still compiles, with a diagnostic. A name the scope
// can't resolve keeps its query, but a value must resolve.
TEST(Write, EntriesCompileToWritesAndDiagnostics) {
    const std::vector<WriteRow> rows = {
        {"a set", "mood = 1", write("\"mood\"", "f32:1"), {}},
        {"an add", "operator = \"+\"\nmood = 1.5", write("\"mood\"", "f32:1.5", "Add"), {}},
        {"a subtract", "operator = \"-\"\nmood = 2", write("\"mood\"", "f32:2", "Subtract"), {}},
        {"an unknown operator", "operator = \"*\"\nmood = 1", write("\"mood\"", "f32:1"),
         {"UnexpectedVariant@`\"*\"`: variant `*` not found in `operator`"}},
        {"an operator of the wrong kind", "operator = 1\nmood = 1", write("\"mood\"", "f32:1"),
         {"MismatchedTypes@`1`: expected `String`, found `Integer`"}},
        {"expires", "expires = \"1h 30n\"\nmood = 1", write("\"mood\"", "f32:1", "Set", "none", "5400"), {}},
        {"expires that does not parse is 0 seconds", "expires = \"1fortnight\"\nmood = 1",
         write("\"mood\"", "f32:1", "Set", "none", "0"),
         {"DateTimeError@`\"1fortnight\"`: variant `fortnight` not found in `time_signifiers`"}},
        {"expires of the wrong kind", "expires = 5\nmood = 1", write("\"mood\"", "f32:1"),
         {"MismatchedTypes@`5`: expected `String`, found `Integer`"}},
        {"the parser inferred from the name", "season = \"summer\"", write("\"season\"", "i64:2419200", "Set", "season"),
         {}},
        {"an explicit parser", "parser = \"day_time\"\nquest_state = \"7:00pm\"",
         write("\"quest_state\"", "i64:68400", "Set", "day_time"), {}},
        {"an unknown parser", "parser = \"weekday\"\nmood = 1", write("\"mood\"", "f32:1"),
         {"UnexpectedVariant@`\"weekday\"`: variant `weekday` not found in `parser`"}},
        {"a text the parser refuses", "season = \"midsummer\"", write("\"season\"", "\"midsummer\"", "Set", "season"),
         {"UnexpectedVariant@`\"midsummer\"`: variant `midsummer` not found in `season`"}},
        {"a fact that is not declared", "bogus = 1", write("\"bogus\"", "f32:1"),
         {"UnexpectedVariant@`bogus`: variant `bogus` not found in `world fact`"}},
        {"npc needs no declaration", "npc = \"alice\"", write("\"npc\"", "\"alice\""), {}},
        {"gift_desire needs no declaration", "gift_desire = \"apple\"", write("\"gift_desire\"", "\"apple\""), {}},
        {"a name the scope resolves becomes one text", "\"<npc>_mood\" = 1", write("\"alice_mood\"", "f32:1"), {}},
        {"a name the scope cannot resolve keeps its query", "\"<who>_mood\" = 1",
         write("<who> + \"_mood\"", "f32:1"), {}},
        {"a value the scope cannot resolve", "mood = \"<who>\"", "none",
         {"TemplateResolveError@`\"<who>\"`: a template string must either fully resolve at compile time or refer "
          "to a Known World Fact"}},
        {"a value whose query is no text", "quest_state = \"x<count>\"", "none",
         {"TemplateResolveError@`\"x<count>\"`: a template had a query which resolved into an invalid type"}},
        {"a single query keeps its kind", "mood = \"<count>\"", write("\"mood\"", "f32:3"), {}},
        {"adding a text", "operator = \"+\"\nquest_state = \"done\"", "none",
         {"CanOnlyAddNumerics@`\"done\"`: tried to add or subtract a non-number -- only numbers can be added or "
          "subtracted"}},
        {"adding undefined", "operator = \"-\"\nmood = \"undefined\"", "none",
         {"CanOnlyAddNumerics@`\"undefined\"`: tried to add or subtract a non-number -- only numbers can be added "
          "or subtracted"}},
        {"adding a parsed time", "operator = \"+\"\ndate_time = \"1d\"",
         write("\"date_time\"", "i64:86400", "Add", "date_time"), {}},
        {"setting undefined", "quest_state = \"undefined\"", write("\"quest_state\"", "undefined"), {}},
        {"a float that is not finite", "mood = nan", "none",
         {"MismatchedTypes@`nan`: expected `finite number`, found `Float`"}},
        {"a float beyond the 32-bit range", "mood = -1e39", "none",
         {"MismatchedTypes@`-1e39`: expected `finite number`, found `Float`"}},
        {"no fact", "operator = \"+\"", "none", {"WorldFactNotPresent@table: a world fact is required`"}},
        {"two facts", "mood = 1\nquest_state = \"x\"", "none",
         {"UnexpectedProperty@`quest_state = \"x\"`: unexpected property `quest_state` found"}},
        {"a table value", "mood = { a = 1 }", "none",
         {"MismatchedTypes@`{ a = 1 }`: expected `world fact value`, found `Table`"}},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh emitter for each row, so diagnostics from one row never reach the next.
        RecordingEmitter& emitter = install_recording_emitter();
        // The values that `<npc>` and `<count>` resolve to in the rows.
        ResolutionScope scope = self_scope("alice/talk");
        scope.insert(std::string_view("npc"), WorldFact::string("alice"));
        scope.insert(std::string_view("count"), WorldFact::f32(3));
        PropertyTable table = snippet_table(row.toml, "writes");
        // Copied before the table is moved into `compile_write`, so that diagnostics can be placed
        // against the snippet.
        SourceSpan span = table.span;
        std::optional<Write> compiled = compile_write(std::move(table), scope, shared_fixture_program());
        // "none" when compilation returns no write.
        EXPECT_EQ(compiled ? dump_write(*compiled) : "none", row.record);
        EXPECT_EQ(describe_records(emitter.take(), row.toml, span), row.diagnostics);
    }
}
