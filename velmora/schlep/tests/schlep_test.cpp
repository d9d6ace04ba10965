// The source string table: rename patterns walked through tunable-value trees, dialogue lines and
// prompts moved into the table, and the errors of a pattern that finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/stdlib/json_reader.hpp"
#include "anvil/util/testing/golden.hpp"
#include "velmora/schlep/schlep.hpp"

namespace velmora::schlep {
namespace {

using anvil::stdlib::JsonValue;
using fiddle::FiddleValues;

// Parses each (key, JSON text) pair into a value entry and reports a parse failure together with
// its text.
FiddleValues values_of(std::vector<std::pair<std::string, std::string>> files) {
    std::vector<FiddleValues::Entry> entries;
    for (auto& [key, json] : files) {
        auto doc = anvil::stdlib::read_json(json);
        EXPECT_TRUE(doc.has_value()) << json;
        entries.push_back({key, std::move(*doc)});
    }
    return FiddleValues(std::move(entries));
}

t2::Line line(std::string text) {
    t2::Line l;
    l.local = std::move(text);
    return l;
}

// Sets the next-line behaviour to a prompt list, the alternative from which build takes prompt
// keys.
t2::Line prompt_line(std::string text, std::vector<std::string> prompts) {
    t2::Line l = line(std::move(text));
    std::vector<t2::Prompt> list;
    for (auto& p : prompts) list.push_back(t2::Prompt{std::move(p), {}});
    l.next_line_behavior.value = std::move(list);
    return l;
}

// The conversation name "ann/hello" holds a slash, so its keys are "ann/hello/init",
// "ann/hello/init/prompts/0" and so on. "bob/init" holds markup text, which is taken as it stands.
ConversationTable sample_conversations() {
    ConversationTable out;
    t2::Conversation& ann = out["ann/hello"];
    ann.lines["init"] = prompt_line("Hello!", {"Hi.", "Go away."});
    ann.lines["bye"] = line("Bye then.");
    t2::Line next;
    next.local = "Where to?";
    // A next-line list rather than prompts, so only "ann/hello/ask" is taken for this line.
    next.next_line_behavior.value = std::vector<t2::NextLine>{t2::NextLine{"bye", {}}};
    ann.lines["ask"] = std::move(next);
    out["bob"].lines["init"] = line("<he>He</he><else>They</else> waved.");
    return out;
}

// Rows are sorted so that the golden output does not depend on the iteration order of the table.
std::string dump_table(const localizer::TextTable& table) {
    std::vector<std::pair<std::string, std::string>> rows(table.begin(), table.end());
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& [key, text] : rows) out += key + " = " + text + "\n";
    return out;
}

std::string dump_values(const FiddleValues& values) {
    std::string out;
    for (const auto& e : values.entries()) out += e.key + ": " + anvil::stdlib::to_json_text(e.document) + "\n";
    return out;
}

std::string dump_lines(const ConversationTable& conversations) {
    std::string out;
    for (const auto& [name, c] : conversations) {
        for (const auto& [id, l] : c.lines) {
            out += name + " " + id + ": " + l.local;
            if (const auto* prompts = l.next_line_behavior.if_prompts())
                for (const auto& p : *prompts) out += " | " + p.local;
            out += "\n";
        }
    }
    return out;
}

TEST(SchlepBuild, TunableAndDialogueKeys) {
    FiddleValues values = values_of({
        {"items/apple", R"({"name": "Apple", "desc": "A fruit", "price": 3})"},
        {"items/pear", R"({"name": "Pear"})"},
        {"items/rock", R"({"price": 1})"},
        {"npcs", R"(["Ann", "Bob", 7])"},
        {"quests/q1", R"({"steps": [{"text": "Go"}, {"text": "Come back"}, {"other": "x"}], "title": "Q1"})"},
        {"labels", R"({"title": "Title", "sub": {"deep": "Deep"}})"},
        {"unrelated", R"({"name": "stays"})"},
    });
    ConversationTable conversations = sample_conversations();
    const std::vector<RenamePair> renames = {
        {"items", "*/name"}, {"npcs", "*"}, {"quests", "steps/*/text"}, {"labels", "title/more"}, {"labels", "sub/deep"},
    };
    auto table = build(values, conversations, renames);
    ASSERT_TRUE(table.has_value()) << table.error().message();
    anvil::test_support::expect_golden("tests/golden/tunable_and_dialogue.txt",
                                       "-- table\n" + dump_table(*table) + "-- tunable values\n" + dump_values(values) +
                                           "-- dialogue\n" + dump_lines(conversations));
}

TEST(SchlepBuild, EmptyRenameListGivesOnlyDialogueKeys) {
    FiddleValues values = values_of({{"items/apple", R"({"name": "Apple"})"}});
    ConversationTable conversations = sample_conversations();
    // With no pairs the rename loop does nothing, so only dialogue keys are built and the values
    // keep their text.
    auto table = build(values, conversations, std::span<const RenamePair>{});
    ASSERT_TRUE(table.has_value());
    anvil::test_support::expect_golden("tests/golden/dialogue_only.txt", dump_table(*table));
    EXPECT_EQ(values.lookup("items/apple/name")->as_string(), "Apple");
}

TEST(SchlepBuild, Errors) {
    struct Case {
        RenamePair rename;
        const char* message;
    };
    // Traces: "*" reaches two objects and no string. "a/missing" stops at the object "a". "" looks
    // up an empty member name and stops at the root. "object" and "" both prefix "objects", so
    // "a/x" reaches "1" and succeeds. "objectz" sorts past every key.
    const Case cases[] = {
        {{"objects", "*"}, R"(failed to find TOML replacements from pattern "*")"},
        {{"objects", "a/missing"}, R"(failed to find TOML replacements from pattern "a/missing")"},
        {{"objects", ""}, R"(failed to find TOML replacements from pattern "")"},
        {{"object", "a/x"}, ""},  // "object" starts the key "objects"
        {{"objectz", "a/x"}, R"(failed to find file from pattern "objectz")"},
        {{"quote\"d", "*"}, R"(failed to find file from pattern "quote\"d")"},
        {{"", "a/x"}, ""},
    };
    for (const Case& c : cases) {
        // Fresh values for each case, because a successful build replaces their strings with keys.
        FiddleValues values = values_of({{"objects", R"({"a": {"x": "1"}, "b": {"y": "2"}})"}});
        ConversationTable conversations;
        const RenamePair renames[] = {c.rename};
        auto table = build(values, conversations, renames);
        // A successful build is compared as an empty message.
        EXPECT_EQ(table ? std::string() : table.error().message(), c.message) << c.rename.first << " " << c.rename.second;
    }
}

// Of several files under one name, one that the pattern misses is left alone.
TEST(SchlepBuild, FilesWithoutTheMemberAreLeftAlone) {
    // items/b has no "name", so its walk stops at its root object and takes nothing, while items/a
    // keeps the pattern from failing.
    FiddleValues values = values_of({{"items/a", R"({"name": "A"})"}, {"items/b", R"({"label": "B"})"}});
    ConversationTable conversations;
    const RenamePair renames[] = {{"items", "name"}};
    auto table = build(values, conversations, renames);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(dump_table(*table), "items/a/name = A\n");
    EXPECT_EQ(dump_values(values), "items/a: {\"name\":\"items/a/name\"}\nitems/b: {\"label\":\"B\"}\n");
}

// A dialogue key equal to a tunable key keeps the dialogue text; a string two patterns reach keeps
// its text.
TEST(SchlepBuild, CollidingKeys) {
    FiddleValues values = values_of({{"ann", R"({"init": "from values", "x": "X"})"}});
    ConversationTable conversations;
    conversations["ann"].lines["init"] = line("from dialogue");
    // Trace: "init" takes "from values" as ann/init. "*" reaches init again, whose text is now its
    // own key and already in the table, so it is kept, and takes "X" as ann/x. "x" finds ann/x
    // already taken. The dialogue line then overwrites ann/init.
    const RenamePair renames[] = {{"ann", "init"}, {"ann", "*"}, {"ann", "x"}};
    auto table = build(values, conversations, renames);
    ASSERT_TRUE(table.has_value()) << table.error().message();
    EXPECT_EQ(dump_table(*table), "ann/init = from dialogue\nann/x = X\n");
    EXPECT_EQ(values.lookup("ann/x")->as_string(), "ann/x");
}

// The localizer's rename list, and lookups of the keys afterwards.
TEST(SchlepBuild, KeysResolveThroughTheLocalizer) {
    FiddleValues values = values_of({{"items/apple", R"({"name": "Apple"})"}, {"items/pear", R"({"name": "Pear"})"}});
    ConversationTable conversations = sample_conversations();
    // A default localizer has no rename list, so this build gives only dialogue keys.
    localizer::Localizer loc;  // no rename list
    auto none = build(values, conversations, loc);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->contains("items/apple/name"));

    // Fresh conversations, because the first build left keys in place of their texts. The values
    // were untouched, so they are reused.
    conversations = sample_conversations();
    const RenamePair renames[] = {{"items", "*/name"}};
    auto table = build(values, conversations, renames);
    ASSERT_TRUE(table.has_value());
    loc.set_source_table(std::move(*table));
    const std::string key = values.lookup("items/pear/name")->as_string();
    EXPECT_EQ(key, "items/pear/name");
    // The key resolves through the source table, since no language is selected.
    EXPECT_EQ(loc.get_text(key), "Pear");
    // The line's text is now its key, "ann/hello/init", and it resolves back to the dialogue text.
    EXPECT_EQ(loc.get_text(conversations.at("ann/hello").lines.at("init").local), "Hello!");
}

}  // namespace
}  // namespace velmora::schlep
