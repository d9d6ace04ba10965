/*
 * Exercises the TOML record reader against record, enum and map shapes declared in this test. Each
 * case wraps an asset_properties body behind a fixed meta_properties line and reads it as
 * MetaPropContainer<T>. It then checks either the decoded values or the exact error message, key
 * path and position. Further tests cover how raw TOML values describe themselves in messages, the
 * float and quote text forms, the UTF-8 check, the parser's depth limits and how a rendered error
 * quotes a long line.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/meta_file.hpp"
#include "kiln/kla/text_forms.hpp"
#include "kiln/kla/toml_reader.hpp"

using namespace kiln::kla;

// Records of the shapes the game's kinds declare, to exercise the reader the way they use it.
namespace {

// Both fields are required, since neither is or_default. They are read by name from a table, or by
// position from an array of at least two elements.
struct Tileset {
    std::uint32_t size = 0;
    AssetId target_animation{};
};

// Read from TOML either as the bare variant name or as a one-key table such as { Noun = {} },
// through the TomlEnum list below.
enum class Order : std::uint8_t { Adjective, Noun };

// translation may be absent and then stays empty. wrap keeps "Repeat" when neither wrap nor
// texture_wrap is given, because its field is or_default.
struct Language {
    std::string display_name;
    std::optional<AssetId> translation;
    Order order = Order::Adjective;
    std::string wrap = "Repeat";
};

// languages keeps its keys in document order as a vector of entries, while renames is a sorted
// std::map and may be left out.
struct Holder {
    TomlMap<Language> languages;
    std::map<std::string, std::vector<std::string>> renames;
};

}  // namespace

template <>
struct kiln::kla::TomlRecord<Tileset> {
    // Messages call the record by this name, as in "expected struct GmTileset".
    static constexpr std::string_view name = "GmTileset";
    static constexpr auto fields = std::tuple{
        toml_field<&Tileset::size>("size"),
        toml_field<&Tileset::target_animation>("target_animation"),
    };
};

template <>
struct kiln::kla::TomlEnum<Order> {
    // Names are matched case-sensitively, so "noun" is refused with both names listed as the
    // expected ones.
    static constexpr std::array variants{
        std::pair{std::string_view("Adjective"), Order::Adjective},
        std::pair{std::string_view("Noun"), Order::Noun},
    };
};

template <>
struct kiln::kla::TomlRecord<Language> {
    static constexpr std::string_view name = "Language";
    // The key infusion_order differs from the member name order. texture_wrap is an alias of wrap,
    // so giving both is a duplicate-field error.
    static constexpr auto fields = std::tuple{
        toml_field<&Language::display_name>("display_name"),
        toml_field<&Language::translation>("translation"),
        toml_field<&Language::order>("infusion_order"),
        toml_field<&Language::wrap>("wrap").also("texture_wrap").or_default(),
    };
};

template <>
struct kiln::kla::TomlRecord<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr auto fields = std::tuple{
        toml_field<&Holder::languages>("languages"),
        toml_field<&Holder::renames>("renames").or_default(),
    };
};

namespace {

// Prefixes a one-line meta_properties table so each case supplies only asset_properties. It then
// returns that member alone or passes the read error through. The prefix shifts every reported
// line number down by one.
template <class T>
TomlResult<T> read_props(const std::string& body) {
    auto r = read_toml_document<MetaPropContainer<T>>("meta_properties = { id = 1 }\n" + body);
    if (!r) return anvil::unexpected(std::move(r).error());
    return std::move(r->asset_properties);
}

}  // namespace

// Covers the table and array forms of Tileset. target_animation takes hex digits from a string,
// with an optional plus sign and either case, or from the decimal digits of an integer. So 1234
// gives 0x1234, and 0x10, which TOML reads as 16, gives 0x16. Unknown keys, extra tables and extra
// array elements are ignored, and 4294967295 is the largest size accepted.
TEST(TomlRecord, TilesetTableAndArrayForms) {
    const struct {
        const char* body;
        std::uint32_t size;
        std::uint64_t target;
    } cases[] = {
        {"[asset_properties]\nsize = 16\ntarget_animation = \"1f3a\"", 16, 0x1f3a},
        {"[asset_properties]\nsize = 16\ntarget_animation = \"+1F3A\"", 16, 0x1f3a},
        {"[asset_properties]\nsize = 16\ntarget_animation = 1234", 16, 0x1234},
        {"[asset_properties]\nsize = 16\ntarget_animation = 0x10", 16, 0x16},
        {"[asset_properties]\nsize = 0\ntarget_animation = 1\nextra = [1]", 0, 1},
        {"[asset_properties]\nsize = 4294967295\ntarget_animation = 1", 4294967295u, 1},
        {"asset_properties = [16, \"1f3a\"]", 16, 0x1f3a},
        {"asset_properties = [16, \"1f3a\", \"ignored\"]", 16, 0x1f3a},
        {"[asset_properties]\nsize = 16\ntarget_animation = 1\n[extra_table]\nx = 1", 16, 1},
    };
    for (const auto& c : cases) {
        auto r = read_props<Tileset>(c.body);
        ASSERT_TRUE(r.has_value()) << c.body << "\n" << r.error().render();
        EXPECT_EQ(r->size, c.size);
        EXPECT_EQ(r->target_animation, AssetId{c.target});
    }
}

// Each case checks the exact message, and the key path only where the case gives one. Keys are
// case-sensitive, so Size leaves size missing. A date-time reads as a table and so reports a
// missing field. An empty body lacks asset_properties itself, because meta_properties comes from
// the prefix.
TEST(TomlRecord, TilesetErrorsNameTheFieldAndKeyPath) {
    const struct {
        const char* body;
        const char* message;
        const char* path;
    } cases[] = {
        {"[asset_properties]", "missing field `size`", ""},
        {"[asset_properties]\nsize = 16", "missing field `target_animation`", ""},
        {"[asset_properties]\nSize = 16\ntarget_animation = 1", "missing field `size`", ""},
        {"[asset_properties]\nsize = 16.0", "invalid type: floating point `16.0`, expected u32", "asset_properties.size"},
        {"[asset_properties]\nsize = \"16\"", "invalid type: string \"16\", expected u32", "asset_properties.size"},
        {"[asset_properties]\nsize = -1", "invalid value: integer `-1`, expected u32", "asset_properties.size"},
        {"[asset_properties]\nsize = 4294967296", "invalid value: integer `4294967296`, expected u32",
         "asset_properties.size"},
        {"[asset_properties]\nsize = 1\ntarget_animation = -5",
         "invalid value: integer `-5`, expected a hex-encoded integer between 0 and 2^64 - 1",
         "asset_properties.target_animation"},
        {"[asset_properties]\nsize = 1\ntarget_animation = \"1g\"",
         "invalid value: string \"1g\", expected a hex-encoded integer between 0 and 2^64 - 1",
         "asset_properties.target_animation"},
        {"asset_properties = [16]", "invalid length 1, expected struct GmTileset with 2 elements", "asset_properties"},
        {"asset_properties = \"x\"", "invalid type: string \"x\", expected struct GmTileset", "asset_properties"},
        {"asset_properties = 1979-05-27T07:32:00Z", "missing field `size`", "asset_properties"},
        {"", "missing field `asset_properties`", ""},
    };
    for (const auto& c : cases) {
        auto r = read_props<Tileset>(c.body);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().message(), c.message) << c.body;
        // Missing fields belong to the table that lacks them; the path reaches down to values.
        if (std::string_view(c.path).size()) {
            EXPECT_EQ(r.error().key_path_text(), c.path) << c.body;
        }
    }
}

// Reads two languages and a renames map in one document. eng uses the texture_wrap alias and a
// bare variant name and omits translation. deu gives its variant as a one-key table and a hex
// translation.
TEST(TomlRecord, AliasesOptionalsEnumsAndMaps) {
    auto r = read_props<Holder>(R"([asset_properties.languages.eng]
display_name = "English"
infusion_order = "Noun"
texture_wrap = "Mirror"
[asset_properties.languages.deu]
display_name = "Deutsch"
translation = "2a"
infusion_order = { Adjective = {} }
[asset_properties.renames]
a = ["b", "c"]
)");
    ASSERT_TRUE(r.has_value()) << r.error().render();
    ASSERT_EQ(r->languages.entries.size(), 2u);
    // Keys keep the order of the document.
    EXPECT_EQ(r->languages.entries[0].first, "eng");
    EXPECT_EQ(r->languages.entries[0].second.order, Order::Noun);
    EXPECT_EQ(r->languages.entries[0].second.wrap, "Mirror");
    EXPECT_FALSE(r->languages.entries[0].second.translation.has_value());
    EXPECT_EQ(r->languages.entries[1].second.translation, AssetId{0x2a});
    EXPECT_EQ(r->languages.entries[1].second.order, Order::Adjective);
    EXPECT_EQ(r->renames.at("a"), (std::vector<std::string>{"b", "c"}));
}

// Checks enum, map, sequence and array-form failures by their exact messages. The closing case
// shows that a three-element array form is accepted for Language, leaving the defaulted wrap at
// "Repeat".
TEST(TomlRecord, ReaderMessagesForEnumsMapsAndArrays) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"[asset_properties.languages.eng]\ndisplay_name = \"E\"\ninfusion_order = \"noun\"",
         "unknown variant `noun`, expected `Adjective` or `Noun`"},
        {"[asset_properties.languages.eng]\ndisplay_name = \"E\"\ninfusion_order = 1", "wanted string or table"},
        {"[asset_properties.languages.eng]\ndisplay_name = \"E\"\ninfusion_order = { Noun = {}, Adjective = {} }",
         "wanted exactly 1 element, found 2 elements"},
        {"[asset_properties.languages.eng]\ndisplay_name = \"E\"\ninfusion_order = \"Noun\"\nwrap = \"a\"\n"
         "texture_wrap = \"b\"",
         "duplicate field `wrap`"},
        {"[asset_properties]\nlanguages = []", "invalid type: sequence, expected a map"},
        {"[asset_properties]\nlanguages = {}\nrenames = { a = \"b\" }", "invalid type: string \"b\", expected a sequence"},
        {"[asset_properties]\nlanguages = {}\nrenames = { a = [\"b\", 3] }", "invalid type: integer `3`, expected a string"},
        // An array must give the optional fields too: only defaulted ones may be left off.
        {"[asset_properties]\nlanguages = { eng = [\"E\"] }", "invalid length 1, expected struct Language with 4 elements"},
        {"[asset_properties]\nlanguages = { eng = 5 }", "invalid type: integer `5`, expected struct Language"},
    };
    for (const auto& c : cases) {
        auto r = read_props<Holder>(c.body);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().message(), c.message) << c.body;
    }
    auto ok = read_props<Holder>("[asset_properties]\nlanguages = { eng = [\"E\", \"1\", \"Noun\"] }");
    ASSERT_TRUE(ok.has_value()) << ok.error().render();
    EXPECT_EQ(ok->languages.entries[0].second.wrap, "Repeat");
}

TEST(TomlRecord, KeyPathReachesIntoMapsAndArrays) {
    auto r = read_props<Holder>("[asset_properties.languages.eng]\ndisplay_name = \"E\"\ninfusion_order = \"X\"");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().key_path_text(), "asset_properties.languages.eng.infusion_order");
    EXPECT_EQ(r.error().position(), (TomlPosition{4, 18}));
}

// A TOML date-time reads as a map with a single entry under kTomlDateTimeKey. That is why a
// date-time given where a record is expected reports a missing field.
TEST(TomlValue, DateTimeReadsAsAMapOfOneString) {
    auto doc = parse_toml("d = 1979-05-27T07:32:00Z");
    ASSERT_TRUE(doc.has_value());
    auto m = read_toml<std::map<std::string, std::string>>(*doc->find("d"));
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ(m->begin()->first, kTomlDateTimeKey);
}

// found() is the phrase placed after "invalid type:" in messages. Tables and dates both show as
// map and arrays as sequence. Strings go through the debug quoting, and floats through float_text,
// so 1e300 is written out with 300 zeros.
TEST(TomlValue, FoundDescriptions) {
    auto doc = parse_toml("a = 1\nb = 1.0\nc = true\nd = \"q\\\"\\n\"\ne = [1]\nf = {}\ng = 1979-05-27\nh = 1e300\ni = nan");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->find("a")->found(), "integer `1`");
    EXPECT_EQ(doc->find("b")->found(), "floating point `1.0`");
    EXPECT_EQ(doc->find("c")->found(), "boolean `true`");
    EXPECT_EQ(doc->find("d")->found(), R"(string "q\"\n")");
    EXPECT_EQ(doc->find("e")->found(), "sequence");
    EXPECT_EQ(doc->find("f")->found(), "map");
    EXPECT_EQ(doc->find("g")->found(), "map");
    EXPECT_EQ(doc->find("h")->found(), "floating point `1" + std::string(300, '0') + ".0`");
    EXPECT_EQ(doc->find("i")->found(), "floating point `NaN`");
}

TEST(TextForms, FloatsAndQuotes) {
    EXPECT_EQ(float_text(1.5), "1.5");
    EXPECT_EQ(float_text(-0.0), "-0.0");
    EXPECT_EQ(float_text(0.001), "0.001");
    EXPECT_EQ(float_text(1e-7), "0.0000001");
    EXPECT_EQ(float_text(123456.75), "123456.75");
    EXPECT_EQ(debug_quoted(std::string("a\tb\x01\x7f\0", 6)), R"("a\tb\u{1}\u{7f}\0")");
}

TEST(TextForms, Utf8Check) {
    EXPECT_FALSE(check_utf8("plain ascii and \xc3\xa9").has_value());
    // 0xff can never start a sequence, so the error covers one byte at index 2. A three-byte lead
    // cut short at the end of the text is reported as incomplete rather than invalid.
    auto bad = check_utf8("ab\xff");
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->message(), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(check_utf8("ab\xe2\x82")->message(), "incomplete utf-8 byte sequence from index 2");
    EXPECT_TRUE(check_utf8("\xed\xa0\x80").has_value());  // a surrogate
}

// The parser refuses excess depth before recursing: a dotted key may have 32 parts, and values may
// nest 32 levels. The reported column is the first step too far. In a.a.a… the dot before the 33rd
// part is at column 64, one later inside [ ]. After `a = ` the 33rd bracket stands at column 37.
TEST(TomlValue, DeepDocumentsAreRefusedBeforeTheParserRecurses) {
    std::string dotted = "a";
    for (int i = 0; i < 100000; ++i) dotted += ".a";
    const struct {
        std::string text;
        const char* message;
        TomlPosition at;
    } cases[] = {
        {"x = 1\n" + dotted + " = 1", "a dotted key of more than 32 parts", {2, 64}},
        {"[" + dotted + "]", "a dotted key of more than 32 parts", {1, 65}},
        {"a = " + std::string(100000, '['), "nesting deeper than 32 levels", {1, 37}},
        {"a = " + std::string(40, '{'), "nesting deeper than 32 levels", {1, 37}},
    };
    for (const auto& c : cases) {
        auto r = parse_toml(c.text);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(r.error().position(), c.at);
        EXPECT_TRUE(r.error().is_syntax_error());
    }
    // Dots inside strings, comments and numbers do not count.
    std::string fine = "a = \"" + dotted + "\" # " + dotted + "\nb = [" + std::string(31, '[') + std::string(31, ']') +
                       "]\nc = [1.5, 2.5, 3.5]\nd.e.f = 1979-05-27T07:32:00.999Z\n";
    EXPECT_TRUE(parse_toml(fine).has_value()) << parse_toml(fine).error().render();
}

// A long line is quoted as an excerpt around the error's column, with "..." at each cut end and
// the caret still under the column; a short line is quoted whole.
TEST(TomlError, RenderQuotesAnExcerptOfALongLine) {
    std::string digits;
    for (int i = 0; i < 1000; ++i) digits += static_cast<char>('0' + i % 10);
    std::string accents;
    for (int i = 0; i < 400; ++i) accents += "\xc3\xa9";
    // A 300-character line is quoted whole. Otherwise 160 characters are quoted, starting 60
    // before the column but kept within the line, and a leading "..." moves the caret 3 columns
    // right. Column 500 starts the excerpt at index 439 with the caret at 3 + 60 = 63. Column
    // 1001, past the end, puts the caret just after the last digit. Accents are two bytes each, so
    // that case shows the cut is made by characters, not bytes.
    const struct {
        std::string line;
        std::uint32_t column;
        std::string quoted;
        std::size_t caret;
    } cases[] = {
        {digits.substr(0, 300), 10, digits.substr(0, 300), 9},
        {digits, 37, digits.substr(0, 160) + "...", 36},
        {digits, 500, "..." + digits.substr(439, 160) + "...", 63},
        {digits, 1000, "..." + digits.substr(840), 162},
        {digits, 1001, "..." + digits.substr(840), 163},
        {accents, 200, "..." + accents.substr(2 * 139, 2 * 160) + "...", 63},
    };
    for (const auto& c : cases) {
        TomlError error = TomlError::custom("bad", {2, c.column});
        error.with_source(std::make_shared<const std::string>("first = 1\n" + c.line + "\nlast = 2\n"));
        EXPECT_EQ(error.render(), "TOML parse error at line 2, column " + std::to_string(c.column) + "\n  |\n2 | " +
                                      c.quoted + "\n  | " + std::string(c.caret, ' ') + "^\nbad\n")
            << c.column;
    }
}
