/*
 * Tests the enums that scripts see. Native enums are registered into an EnumTable, and magic enums
 * are built from the keys of tunable-value tables. Each listed enum gets to-string and from-string
 * function names. A process-wide conversion table is built from a compile's enums, and the
 * builtins that read it are registered. The fixture resets that table before each test, because it
 * is process state that would otherwise carry over from the previous test. FakeTunables answers
 * lookups from a list of file keys, each paired with a table's keys or with nothing.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "anvil/compiler/compile.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/host/log.hpp"
#include "velmora/host/testing/host_scripts.hpp"

using namespace velmora::host;
using velmora::host::testing::HostScripts;

namespace {

// Tunable values as nested tables: a document per file key, `std::nullopt` for one that is no table.
class FakeTunables final : public TunableValues {
public:
    // Entries are kept in the order given, each with its keys, or nullopt when that file holds no
    // table.
    std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> docs;

    // The first entry whose key equals `path` exactly wins. An absent key gives nullopt, the same
    // as a file that holds no table.
    std::optional<std::vector<std::string>> table_keys_at(std::string_view path) const override {
        for (const auto& [key, keys] : docs)
            if (key == path) return keys;
        return std::nullopt;
    }
    // Every entry is listed in order, non-tables included, so prefix matching sees all of them.
    std::vector<Document> documents() const override {
        std::vector<Document> out;
        for (const auto& [key, keys] : docs) out.push_back({key, keys});
        return out;
    }
};

// Gives the members of the first enum so named, or an empty list when there is none.
std::vector<std::pair<std::string, int64_t>> members_of(const std::vector<MagicEnum>& built, std::string_view name) {
    for (const MagicEnum& e : built)
        if (e.name == name) return e.members;
    return {};
}

using Members = std::vector<std::pair<std::string, int64_t>>;

class Enums : public ::testing::Test {
protected:
    // Clears the table so that a test can set its own, and so the death test finds it unset.
    void SetUp() override { velmora::host::testing::reset_enum_to_string_data(); }
    HostScripts host;
};

TEST_F(Enums, NativeEnumsHaveTheirNamesAndValues) {
    EnumTable table(host.cx());
    ASSERT_TRUE(register_script_enums(table));
    // Twenty-two native enums are registered.
    ASSERT_EQ(table.enums().size(), 22u);
    const struct {
        const char* e;
        const char* member;
        int64_t value;
    } cases[] = {
        {"ObjectEvent", "Draw", 9},          {"ObjectEvent", "AnimationEnd", 11},
        {"StencilOperation", "Keep", 7680},  {"StencilOperation", "Zero", 0},
        {"StencilOperation", "DecrementWrap", 34056},
        {"FileSystemKind", "FILE", 1},       {"RoomClass", "DungeonSpecial", 2},
        {"TileFlag", "None", 0},             {"TileFlag", "Wilderness", 2},
        {"TileFlag", "GrassSeed", 2097152},  {"TileRule", "GrassSeed", 17},
        {"DungeonImpl", "LEN", 8},           {"ShadowCasterField", "LEN", 10},
        {"TrellisPointDataRequest", "NAME", 16}, {"LayerAssetProperty", "DepthOffset", 11},
        {"PathfindErr", "UnknownPoint", 3},  {"LocalInfoRequest", "TextInputCharacterLimit", 4},
        {"VerticalOffset", "Bottom", 2},     {"SurfaceId", "PlayerAnimationRuntime", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(table.value(c.e, c.member), c.value) << c.e << "." << c.member;
    // ObjectEvent has no LEN member, unlike DungeonImpl and ShadowCasterField above.
    EXPECT_EQ(table.value("ObjectEvent", "LEN"), std::nullopt);
    EXPECT_EQ(table.enums().front().name->view(), "LayerAssetProperty");
    EXPECT_EQ(table.enums().back().name->view(), "ShadowCasterField");
}

TEST_F(Enums, ScriptsCompileMembersToTheirValues) {
    EnumTable table(host.cx());
    // The magic enum is defined before the natives are registered, and the script below reads both
    // kinds through the same predefined set.
    define_magic_enums({{"Weapon", {{"axe", 0}, {"bow", 1}, {"LEN", 2}}}}, table);
    ASSERT_TRUE(register_script_enums(table));
    host.set_enums(table.to_enum_set());
    EXPECT_EQ(host.run("print(ObjectEvent.Draw, StencilOperation.Keep, TileFlag.GrassSeed, Weapon.bow, Weapon.LEN);"),
              "9 7680 2097152 1 2\n");
    // Magic enums come first in the table.
    EXPECT_EQ(table.enums().front().name->view(), "Weapon");
}

TEST_F(Enums, AMagicEnumNamedLikeANativeOneFailsStartUp) {
    EnumTable table(host.cx());
    // A magic enum that reuses a native name makes registration fail with a uniqueness error
    // rather than stop.
    define_magic_enums({{"ObjectEvent", {{"LEN", 0}}}}, table);
    auto r = register_script_enums(table);
    ASSERT_FALSE(r);
    EXPECT_EQ(message_text(r.error()), "magic variable name ObjectEvent is not unique");
}

TEST_F(Enums, MagicEnumsNumberTheirSortedKeys) {
    FakeTunables values;
    values.docs = {
        {"items", std::vector<std::string>{"b", "a", "default", "c"}},
        {"npcs/town", std::vector<std::string>{"mayor", "baker"}},
        {"npcs/farm", std::vector<std::string>{"farmer", "baker"}},
        {"npcsx", std::vector<std::string>{"z"}},
        {"npcs/notes", std::nullopt},
        {"other", std::vector<std::string>{"q"}},
        {"only_default", std::vector<std::string>{"default"}},
    };
    // A ".toml" entry names one file by its key without the extension. "npcs" has no extension and
    // acts as a prefix. "Town" appears twice.
    const EnumToGenerate entries[] = {
        {"Items", "items.toml"},
        {"Npcs", "npcs"},
        {"Town", "npcs/town.toml"},
        {"Missing", "nothing.toml"},
        {"NotATable", "npcs/notes.toml"},
        {"OnlyDefault", "only_default.toml"},
        {"Town", "other.toml"},
    };
    std::vector<MagicEnum> built = build_magic_enums(entries, values);
    // Keys are sorted and "default" is dropped, so b, a, default, c become a=0, b=1, c=2, and LEN
    // counts them, giving 3.
    EXPECT_EQ(members_of(built, "Items"), (Members{{"a", 0}, {"b", 1}, {"c", 2}, {"LEN", 3}}));
    // A byte prefix takes every table below it and beside it; a repeated key keeps its later index.
    EXPECT_EQ(members_of(built, "Npcs"), (Members{{"baker", 1}, {"farmer", 2}, {"mayor", 3}, {"z", 4}, {"LEN", 5}}));
    // No file, a file with no table, and a table holding only "default" all leave just LEN = 0.
    EXPECT_EQ(members_of(built, "Missing"), (Members{{"LEN", 0}}));
    EXPECT_EQ(members_of(built, "NotATable"), (Members{{"LEN", 0}}));
    EXPECT_EQ(members_of(built, "OnlyDefault"), (Members{{"LEN", 0}}));
    // The later entry of a name replaces the earlier where it stood.
    ASSERT_EQ(built.size(), 6u);
    // Seven entries give six enums. The second Town, built from other.toml, took the first Town's
    // third position.
    EXPECT_EQ(built[2].name, "Town");
    EXPECT_EQ(built[2].members, (Members{{"q", 0}, {"LEN", 1}}));

    EnumTable table(host.cx());
    define_magic_enums(std::move(built), table);
    // The built members go unchanged into the table, so the numbering traced above is what scripts
    // read.
    EXPECT_EQ(table.value("Npcs", "baker"), 1);
    EXPECT_EQ(table.value("Npcs", "LEN"), 5);
}

TEST_F(Enums, AnEmptyMagicEnumLogsItsError) {
    // A ring buffer holding eight messages is attached to runner_log only around the build, so it
    // records that build's messages alone.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    runner_log().sinks().push_back(sink);
    FakeTunables values;
    // The prefix "ghosts" matches no document, so the enum is empty.
    const EnumToGenerate entries[] = {{"Ghosts", "ghosts"}};
    auto built = build_magic_enums(entries, values);
    runner_log().sinks().pop_back();
    auto logged = sink->last_raw();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, spdlog::level::err);
    EXPECT_EQ(std::string_view(logged[0].payload.data(), logged[0].payload.size()),
              "magic_enum Ghosts did not correspond to any Fiddle files!");
    EXPECT_EQ(members_of(built, "Ghosts"), (Members{{"LEN", 0}}));
}

TEST_F(Enums, FunctionNamesFollowTheEnumName) {
    // An empty name still gets names, only with nothing before the suffix.
    const std::string names[] = {"Weapon", ""};
    auto made = magic_enum_function_names(names);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].to_string_name, "Weapon_to_string");
    EXPECT_EQ(made[0].string_to_name, "string_to_Weapon");
    EXPECT_EQ(made[1].to_string_name, "_to_string");
}

// ---- The conversion table and its functions ---------------------------------------------------

// The enums a compile of `source` declares, after the predefined ones of `table`.
anvil::compiler::EnumSet compiled_enums(HostScripts& host, const EnumTable& table, std::string_view source) {
    namespace compiler = anvil::compiler;
    // Compiles `source` against the table's predefined enums with bootstrap settings and the
    // host's globals, and gives back the enums of the result.
    compiler::CompileInput input(host.cx());
    input.predefined_enums = table.to_enum_set();
    EXPECT_TRUE(compiler::preprocessing::add_chunk(input, "enums", source));
    auto out = compiler::compile(std::move(input), {compiler::CompileSettings::bootstrap()}, {}, &host.globals());
    EXPECT_TRUE(out);
    return out->enums;
}

TEST_F(Enums, TheTableListsTheNamedEnumsInSetOrder) {
    EnumTable table(host.cx());
    define_magic_enums({{"Weapon", {{"axe", 0}, {"bow", 1}, {"LEN", 2}}}}, table);
    ASSERT_TRUE(register_script_enums(table));
    auto enums = compiled_enums(host, table, "enum Shared { X = 1, Y = 1, Z = 2 }\n");
    // "Nope" is declared by neither the table nor the source, so no entry is made for it. The
    // remaining three follow the compiled set's order, not this list's.
    const std::string listed[] = {"Shared", "ObjectEvent", "Nope", "Weapon"};
    auto data = build_enum_to_string_data(enums, magic_enum_function_names(listed));
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].name, "Weapon");
    EXPECT_EQ(data[1].name, "ObjectEvent");
    EXPECT_EQ(data[2].name, "Shared");
    EXPECT_EQ(data[0].by_name.at("LEN"), 2);
    EXPECT_EQ(data[0].string_to_name, "string_to_Weapon");
    EXPECT_EQ(data[0].to_string_name, "Weapon_to_string");
    // Of members sharing a value, the later one's name.
    EXPECT_EQ(data[2].by_value.at(1), "Y");

    EXPECT_FALSE(enum_to_string_data_is_set());
    set_enum_to_string_data(std::move(data));
    // The second set, with an empty table, does not replace the first, so three entries remain.
    set_enum_to_string_data({});
    EXPECT_EQ(enum_to_string_data().size(), 3u);
    EXPECT_NE(find_enum_to_string_data("Shared"), nullptr);
    EXPECT_EQ(find_enum_to_string_data("Nope"), nullptr);
}

TEST_F(Enums, ConversionFunctionsTurnValuesIntoNamesAndBack) {
    EnumTable table(host.cx());
    // E has A = 0, B = 5 and N = -3. F has One = 1.
    auto enums = compiled_enums(host, table, "enum E { A = 0, B = 5, N = -3 }\nenum F { One = 1 }\n");
    const std::string listed[] = {"F", "E", "Undeclared"};
    set_enum_to_string_data(build_enum_to_string_data(enums, magic_enum_function_names(listed)));
    Registration r = host.registration();
    ASSERT_TRUE(register_enum_conversion_functions(r));

    // Numbers truncate toward zero: 5.9 gives B, and both false and -0.5 give 0, which is A. The
    // try_ forms give undefined where the plain forms fail, and also for "B" and for undefined.
    // string_to_E matches names exactly, so "b" and " B" are refused. A value with no member, such
    // as 7, true or -4, fails with the value's text.
    EXPECT_EQ(host.run(R"(
        print(E_to_string(5), E_to_string(5.9), E_to_string(false), E_to_string(-0.5), E_to_string(-3));
        print(try_E_to_string(7), try_E_to_string(undefined), try_E_to_string("B"), try_E_to_string(1.9), try_E_to_string(5));
        print(string_to_E("B"), string_to_E("N"), try_string_to_E("B"), try_string_to_E("b"), try_string_to_E(5), try_string_to_E());
        print(F_to_string(1), string_to_F("One"));
        var fails = [
            function() { return E_to_string(7); },
            function() { return E_to_string(true); },
            function() { return E_to_string(-4); },
            function() { return E_to_string("B"); },
            function() { return string_to_E("b"); },
            function() { return string_to_E(" B"); },
            function() { return string_to_E(5); },
            function() { return string_to_E(); },
        ];
        for (var i = 0; i < array_length(fails); i++) {
            try { fails[i](); print("no error"); } catch (e) { print(string(e)); }
        }
    )"),
              "B B A A N\n"
              "undefined undefined undefined undefined B\n"
              "5 -3 5 undefined undefined undefined\n"
              "One 1\n"
              "7 did not match any E\n"
              "1 did not match any E\n"
              "-4 did not match any E\n"
              "type error, expected i64, found string\n"
              "Unexpected E: b\n"
              "Unexpected E:  B\n"
              "type error, expected string, found integer\n"
              "type error, expected string, found undefined\n");
    // A listed name that no compile declared gets no functions at all.
    EXPECT_FALSE(host.globals().find(vm::intern_string(host.cx(), "try_string_to_Undeclared")));
}

TEST_F(Enums, AnEmptyTableAddsNoFunctions) {
    // With an empty table set, registration succeeds and adds no global.
    set_enum_to_string_data({});
    const size_t before = host.globals().size();
    Registration r = host.registration();
    ASSERT_TRUE(register_enum_conversion_functions(r));
    EXPECT_EQ(host.globals().size(), before);
}

TEST_F(Enums, AConversionFunctionNamedLikeAGlobalFailsStartUp) {
    EnumTable table(host.cx());
    auto enums = compiled_enums(host, table, "enum E { A }\n");
    const std::string listed[] = {"E"};
    set_enum_to_string_data(build_enum_to_string_data(enums, magic_enum_function_names(listed)));
    Registration r = host.registration();
    // A global named "string_to_E" already exists, so registering the conversion functions then
    // clashes with it.
    ASSERT_TRUE(define_integer_constant(r, "string_to_E", 1));
    auto clash = register_enum_conversion_functions(r);
    ASSERT_FALSE(clash);
    EXPECT_EQ(message_text(clash.error()), "magic variable name string_to_E is not unique");
}

using EnumsDeathTest = Enums;

// The fixture's reset leaves the table unset, and reading it before any set stops the process.
TEST_F(EnumsDeathTest, RegisteringBeforeTheTableIsSetStops) {
    Registration r = host.registration();
    EXPECT_DEATH((void)register_enum_conversion_functions(r), "enum conversion table was read before the bootstrap set it");
}

}  // namespace
