/*
 * Tests `collect_fiddle_values` and the reads of `FiddleValues` on in-memory items, with no files
 * on disk. The `Tunables` fixture builds one table whose keys cover edge cases: a backslash path,
 * a file named just ".toml", a key "a" that shadows "a/b", and "combat_extra" next to "combat".
 * The free tests cover duplicate keys, each path error message, syntax errors for both sources,
 * and magic enums built from the table.
 */
#include "velmora/fiddle/fiddle_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::fiddle {
namespace {

// The syntax-error test expects this root joined before the item path.
const FiddleSource kFolder{FiddleSource::Kind::Folder, "/game/assets"};

// Reports a failure through EXPECT so the test keeps running, and then returns an empty table.
FiddleValues collect_ok(std::string_view meta, std::vector<FiddleItem> items, const FiddleSource& source = kFolder) {
    auto v = collect_fiddle_values(meta, items, source);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().render());
    return v ? std::move(*v) : FiddleValues();
}

class Tunables : public ::testing::Test {
protected:
    // weapons.toml mixes an array, a float, a date-time and a key with the empty name. The
    // backslash path checks that '\' is accepted after the folder and is stored as '/'.
    FiddleValues values = collect_ok(
        "fiddle/fiddle.meta.toml",
        {
            {"fiddle/combat/weapons.toml",
             "list = [1, 2]\nratio = 1.0\nwhen = 1979-05-27T07:32:00Z\n\"\" = \"empty\"\n[sword]\ndamage = 12\n"},
            {"fiddle/combat/sub/armour.toml", "weight = 3\n"},
            {"fiddle/combat_extra/x.toml", "y = 1\n"},
            {"fiddle/a.toml", "[b]\nx = 1\n"},
            {"fiddle\\a\\b.toml", "x = 2\n"},
            {"fiddle/.toml", "top = true\n"},
        });
};

TEST_F(Tunables, LookupByPath) {
    const JsonValue* damage = values.lookup("combat/weapons/sword/damage");
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(*damage, JsonValue::integer(12));
    const JsonValue* sword = values.lookup("combat/weapons/sword");
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(*sword, JsonValue::object({{"damage", JsonValue::integer(12)}}));
    EXPECT_EQ(values.lookup("combat/weapons"), values.document("combat/weapons"));
    EXPECT_EQ(values.lookup("combat/weapons/axe"), nullptr);
    // Each null case here ends in `lookup`'s kind check or in a missing member.
    EXPECT_EQ(values.lookup("combat/weapons/sword/damage/more"), nullptr);  // into a number
    EXPECT_EQ(values.lookup("combat/weapons/list/0"), nullptr);              // arrays are not indexed
    EXPECT_EQ(*values.lookup("combat/weapons/list"), JsonValue::array({JsonValue::integer(1), JsonValue::integer(2)}));
    // The empty segment names the member with the empty name.
    EXPECT_EQ(*values.lookup("combat/weapons/"), JsonValue::string("empty"));
    // a.toml shadows a/b.toml: the shorter key matches first and longer ones are not tried.
    EXPECT_EQ(*values.lookup("a/b/x"), JsonValue::integer(1));
    // Still a.toml's table b, not the document of a/b.toml, which is {x = 2}.
    EXPECT_EQ(*values.lookup("a/b"), JsonValue::object({{"x", JsonValue::integer(1)}}));
    EXPECT_NE(values.document("a/b"), nullptr);  // stored with '/' although written with '\'
    // A file named just ".toml" has the empty key, which the empty path names.
    EXPECT_EQ(*values.lookup(""), JsonValue::object({{"top", JsonValue::boolean(true)}}));
    EXPECT_EQ(values.lookup("nothing"), nullptr);
}

TEST_F(Tunables, ValueKinds) {
    EXPECT_EQ(values.lookup("combat/weapons/ratio")->kind(), JsonValue::Kind::Float);
    // A date-time is kept as its TOML text.
    EXPECT_EQ(*values.lookup("combat/weapons/when"), JsonValue::string("1979-05-27T07:32:00Z"));
    // Members in byte order, whatever the file's order.
    std::vector<std::string> keys;
    for (const auto& m : values.document("combat/weapons")->as_object()) keys.push_back(m.key);
    // The empty name sorts first because it is a prefix of every other name.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "list", "ratio", "sword", "when"}));
}

TEST_F(Tunables, EntriesBelowAFolder) {
    std::vector<std::string> keys;
    for (const auto& e : values.entries_below("combat")) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"combat/sub/armour", "combat/weapons"}));
    // "comb" matches nothing because the block requires "comb/".
    EXPECT_TRUE(values.entries_below("comb").empty());
    // "combat/weapons" is a file key, not a folder, so nothing lies below it.
    EXPECT_TRUE(values.entries_below("combat/weapons").empty());
    // Only "a/b"; the entry "a" itself lacks the trailing '/'.
    EXPECT_EQ(values.entries_below("a").size(), 1u);
}

TEST_F(Tunables, MagicEnumView) {
    EXPECT_EQ(values.table_keys_at("combat/weapons/sword"), (std::vector<std::string>{"damage"}));
    EXPECT_FALSE(values.table_keys_at("combat/weapons/list").has_value());
    EXPECT_FALSE(values.table_keys_at("missing").has_value());
    auto docs = values.documents();
    ASSERT_EQ(docs.size(), 6u);
    // All six keys differ, and the empty key sorts first.
    EXPECT_EQ(docs[0].key, "");
    EXPECT_EQ(docs[1].key, "a");
    EXPECT_EQ(docs[1].table_keys, (std::vector<std::string>{"b"}));
}

TEST(FiddleLoad, ALaterFileOfTheSameKeyWins) {
    // The two spellings give the key "x", and the later item wins.
    auto values = collect_ok("f/f.meta.toml", {{"f/x.toml", "v = 1"}, {"f\\x.toml", "v = 2"}});
    EXPECT_EQ(*values.lookup("x/v"), JsonValue::integer(2));
    EXPECT_EQ(values.entries().size(), 1u);
}

TEST(FiddleLoad, ErrorTexts) {
    struct Case {
        std::string_view meta;
        FiddleItem item;
        std::string message;
    };
    // One case per check, in the order the checks run. The item "fiddle" equals the folder, so the
    // separator check fails. Meta "f.meta.toml" gives an empty folder, so no separator follows it.
    const Case cases[] = {
        {"fiddle/f.meta.toml", {"other/x.toml", ""}, "other/x.toml was in FiddleAsset but did not start with fiddle"},
        {"fiddle/f.meta.toml", {"fiddlex/x.toml", ""},
         "fiddlex/x.toml was in FiddleAsset but did not have a `/` or '\\' after MetaPath"},
        {"fiddle/f.meta.toml", {"fiddle", ""}, "fiddle was in FiddleAsset but did not have a `/` or '\\' after MetaPath"},
        {"f.meta.toml", {"x.toml", ""}, "x.toml was in FiddleAsset but did not have a `/` or '\\' after MetaPath"},
        {"fiddle/f.meta.toml", {"fiddle/x.tom", ""}, "fiddle/x.tom was in FiddleAsset but did not end with .toml"},
        {"fiddle/f.meta.toml", {"fiddle/toml", ""}, "fiddle/toml was in FiddleAsset but did not end with .toml"},
    };
    for (const Case& c : cases) {
        // Each case is passed as a span of one item.
        auto r = collect_fiddle_values(c.meta, std::span(&c.item, 1), kFolder);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(FiddleLoad, SyntaxErrorsNameTheFile) {
    // "fiddle/later" would fail the .toml check, but bad.toml fails first, so only its error is
    // reported.
    const FiddleItem items[] = {{"fiddle/ok.toml", "a = 1"}, {"fiddle/bad.toml", "a = = 1"}, {"fiddle/later", ""}};
    auto folder = collect_fiddle_values("fiddle/f.meta.toml", items, kFolder);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message(), "path /game/assets/fiddle/bad.toml");
    ASSERT_NE(folder.error().cause<kiln::kla::TomlError>(), nullptr);
    EXPECT_TRUE(folder.error().cause<kiln::kla::TomlError>()->is_syntax_error());
    EXPECT_NE(folder.error().render().find("a = = 1"), std::string::npos);  // the line is quoted

    // The archive message uses the item path as given and ignores the root.
    auto archive = collect_fiddle_values("fiddle/f.meta.toml", items, FiddleSource{FiddleSource::Kind::Archive, {}});
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().message(), "subpath within assets.zip fiddle/bad.toml");
}

}  // namespace
}  // namespace velmora::fiddle

namespace velmora::fiddle {
namespace {

// The magic-enum builder reads the real table: a ".toml" path takes one table's keys, any other
// path the keys of every document under a key with that byte prefix.
TEST(FiddleLoad, MagicEnumsFromTunableValues) {
    // "crops.toml" names one table, while "crops" as a prefix also takes crops_extra. The expected
    // lists leave out `default`, sort the names and end with "LEN".
    auto values = collect_ok("f/f.meta.toml", {{"f/crops.toml", "wheat = 1\ncorn = 2\ndefault = 0"},
                                               {"f/crops_extra.toml", "rice = 3"},
                                               {"f/fish/cod.toml", "x = 1"}});
    const host::EnumToGenerate entries[] = {{"Crop", "crops.toml"}, {"CropAll", "crops"}};
    auto built = host::build_magic_enums(entries, values);
    ASSERT_EQ(built.size(), 2u);
    auto names = [](const host::MagicEnum& e) {
        std::vector<std::string> out;
        for (const auto& [name, value] : e.members) out.push_back(name);
        return out;
    };
    EXPECT_EQ(names(built[0]), (std::vector<std::string>{"corn", "wheat", "LEN"}));
    EXPECT_EQ(names(built[1]), (std::vector<std::string>{"corn", "rice", "wheat", "LEN"}));
}

}  // namespace
}  // namespace velmora::fiddle
