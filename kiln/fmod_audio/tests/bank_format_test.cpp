// The stand-in's bank reader: what a bank and a strings bank hold, and what it refuses.

#include <string>

#include <gtest/gtest.h>

#include "kiln/fmod_audio/guid.hpp"
#include "kiln/fmod_audio/studio_standin/bank_format.hpp"

namespace kiln::fmod_audio::studio_standin {
namespace {

using namespace std::string_literals;

// Holds one of each table kind. The first event has a bus, a length, and a parameter list in which
// "Surface" has no default. The second event's id is written without braces and in upper case. The
// last table is a global parameter. An integer `min = 0` must still read as a float.
constexpr std::string_view kBank = R"(audio_bank = 1

[[buses]]
id = "{00000000-0000-4000-8000-00000000b001}"

[[events]]
id = "{00000000-0000-4000-8000-00000000e001}"
bus = "{00000000-0000-4000-8000-00000000b001}"
length_ms = 1200
parameters = [
  { name = "Speed", min = 0, max = 10.0, default = 2.5 },
  { name = "Surface", min = -1.0, max = 1.0 },
]

[[events]]
id = "00000000-0000-4000-8000-00000000E002"
looping = true

[[parameters]]
name = "Weather"
min = 0.0
max = 1.0
default = 0.25
)";

TEST(BankFormat, ReadsABank) {
    auto bank = read_bank(kBank);
    // The rendered error is streamed out, so a read that fails shows the reader's own message.
    ASSERT_TRUE(bank.has_value()) << bank.error().render();
    EXPECT_EQ(bank->kind, BankData::Kind::Bank);
    const api::Guid bus = *parse_guid("{00000000-0000-4000-8000-00000000b001}");
    // Buses are read as a plain list of their GUIDs, in document order.
    EXPECT_EQ(bank->buses, std::vector<api::Guid>{bus});
    ASSERT_EQ(bank->events.size(), 2u);
    const EventDef& first = bank->events[0];
    EXPECT_EQ(guid_text(first.id), "{00000000-0000-4000-8000-00000000e001}");
    EXPECT_EQ(first.bus, bus);
    EXPECT_EQ(first.length_ms, 1200);
    // When `looping` is absent it reads as false.
    EXPECT_FALSE(first.looping);
    EXPECT_EQ(first.parameters,
              (std::vector<ParameterDef>{{"Speed", 0.0f, 10.0f, 2.5f}, {"Surface", -1.0f, 1.0f, -1.0f}}));
    const EventDef& second = bank->events[1];
    // Written bare and in upper case, the id comes back braced and in lower case. parse accepts
    // both forms, and guid_text emits the braced lower-case one.
    EXPECT_EQ(guid_text(second.id), "{00000000-0000-4000-8000-00000000e002}");
    // An event without `bus` has no bus value.
    EXPECT_FALSE(second.bus.has_value());
    EXPECT_TRUE(second.looping);
    // A looping event without `length_ms` reads as length 0.
    EXPECT_EQ(second.length_ms, 0);
    EXPECT_EQ(bank->parameters, (std::vector<ParameterDef>{{"Weather", 0.0f, 1.0f, 0.25f}}));
}

// Paths are kept as (GUID, path) pairs in the order the document gives them, not sorted by GUID.
// Here e002 comes before b001.
TEST(BankFormat, ReadsAStringsBankInDocumentOrder) {
    auto strings = read_bank(R"(audio_strings = 1
[paths]
"{00000000-0000-4000-8000-00000000e002}" = "event:/Music/Theme"
"{00000000-0000-4000-8000-00000000b001}" = "bus:/SFX"
"{00000000-0000-4000-8000-00000000e001}" = "event:/Sfx/Step"
)");
    ASSERT_TRUE(strings.has_value()) << strings.error().render();
    EXPECT_EQ(strings->kind, BankData::Kind::Strings);
    ASSERT_EQ(strings->paths.size(), 3u);
    EXPECT_EQ(strings->paths[0].second, "event:/Music/Theme");
    EXPECT_EQ(guid_text(strings->paths[1].first), "{00000000-0000-4000-8000-00000000b001}");
    EXPECT_EQ(strings->paths[2].second, "event:/Sfx/Step");
    // An empty bank of either kind is a bank.
    EXPECT_TRUE(read_bank("audio_strings = 1").has_value());
    // The version key alone makes a valid bank, with no tables needed.
    EXPECT_TRUE(read_bank("audio_bank = 1").has_value());
}

TEST(BankFormat, GuidTextForms) {
    // The first three groups become the numbers data1 to data3. The last two groups become the 8
    // bytes of data4 in text order.
    const api::Guid g = *parse_guid("{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}");
    EXPECT_EQ(g.data1, 0x0f3c5a2eu);
    EXPECT_EQ(g.data2, 0x8b1d);
    EXPECT_EQ(g.data3, 0x4c6f);
    EXPECT_EQ(g.data4, (std::array<std::uint8_t, 8>{0x9a, 0x7e, 0x2d, 0x4b, 0x6c, 0x8e, 0x0a, 0x1f}));
    // Braces are optional and hex case is ignored; both forms parse to the same GUID.
    EXPECT_EQ(parse_guid("0F3C5A2E-8B1D-4C6F-9A7E-2D4B6C8E0A1F"), g);
    EXPECT_EQ(guid_text(g), "{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}");
    // The refused forms are: empty, empty braces, no dashes, an unclosed brace, a non-hex `g`,
    // parentheses in place of braces, and `+` in place of a dash.
    for (std::string_view bad : {"", "{}", "0f3c5a2e8b1d4c6f9a7e2d4b6c8e0a1f", "{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f",
                                 "0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1g", "(0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f)",
                                 "0f3c5a2e-8b1d-4c6f-9a7e+2d4b6c8e0a1f"})
        EXPECT_FALSE(parse_guid(bad).has_value()) << bad;
}

// Duplicates are checked across kinds. A bus and an event with one GUID clash, parameter names
// clash ignoring case, and path keys clash once parsed, whatever their form. A table-level refusal
// points at the line of its [[...]] header, and a field refusal points at the field's own line.
TEST(BankFormat, RefusesWhatIsNotABank) {
    // A sentinel line value: for these cases only a known position is required, not a particular
    // line.
    constexpr std::uint32_t kAnyLine = UINT32_MAX;  // a syntax error: placed where the TOML reader says
    const std::string guid = "\"{00000000-0000-4000-8000-000000000001}\"";
    const struct {
        std::string text;
        std::string message;
        std::string key_path;
        std::uint32_t line;
    } cases[] = {
        {"", "an empty document; expected the first key to be `audio_bank` or `audio_strings`", "", 1},
        {"RIFF\x10\0\0\0FEV FMT "s, "this is an FMOD Studio bank; only banks in the TOML format of docs/audio_banks.md can be read", "", 0},
        {"name = \"x\"\naudio_bank = 1", "found the key `name`; expected the first key to be `audio_bank` or `audio_strings`", "", 1},
        {"[events]\naudio_bank = 1", "found the key `events`; expected the first key to be `audio_bank` or `audio_strings`", "", 1},
        {"audio_bank = 2", "invalid value: integer `2`, expected format version 1", "audio_bank", 1},
        {"audio_strings = \"1\"", "invalid value: string \"1\", expected format version 1", "audio_strings", 1},
        {"audio_bank = 1\n[[events]]\nlength_ms = 5", "missing field `id`", "events[0]", 2},
        {"audio_bank = 1\n[[events]]\nid = \"x\"\nlength_ms = 5",
         "invalid value: string \"x\", expected a GUID such as \"{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}\"", "events[0].id", 3},
        {"audio_bank = 1\n[[events]]\nid = " + guid, "an event needs `length_ms` or `looping = true`", "events[0]", 2},
        {"audio_bank = 1\n[[events]]\nid = " + guid + "\nlength_ms = -4", "invalid value: integer `-4`, expected a length of at least 0", "events[0].length_ms", 4},
        {"audio_bank = 1\n[[events]]\nid = " + guid + "\nlength_ms = 3000000000", "integer `3000000000`", "events[0].length_ms", 4},
        {"audio_bank = 1\n[[events]]\nid = " + guid + "\nlooping = \"yes\"", "invalid type: string \"yes\", expected a boolean", "events[0].looping", 4},
        {"audio_bank = 1\n[[events]]\nid = " + guid + "\nlength_ms = 1\n[[events]]\nid = " + guid + "\nlooping = true",
         "GUID {00000000-0000-4000-8000-000000000001} is listed twice", "events[1]", 5},
        {"audio_bank = 1\n[[buses]]\nid = " + guid + "\n[[events]]\nid = " + guid + "\nlooping = true",
         "GUID {00000000-0000-4000-8000-000000000001} is listed twice", "events[0]", 4},
        {"audio_bank = 1\nbuses = [{ id = " + guid + " }, { id = " + guid + " }]",
         "bus {00000000-0000-4000-8000-000000000001} is listed twice", "buses[1]", 2},
        {"audio_bank = 1\nevents = 3", "invalid type: integer `3`, expected an array of event tables", "events", 2},
        {"audio_bank = 1\n[[parameters]]\nname = \"Rain\"\nmin = 2\nmax = 1",
         "parameter `Rain`: `min` (2) is above `max` (1)", "parameters[0]", 2},
        {"audio_bank = 1\n[[parameters]]\nname = \"Rain\"\nmin = 0\nmax = 1\ndefault = 1.5",
         "parameter `Rain`: `default` (1.5) lies outside 0 to 1", "parameters[0]", 2},
        {"audio_bank = 1\n[[parameters]]\nname = \"Rain\"\nmin = 0\nmax = inf",
         "invalid value: floating point `inf`, expected a finite f32", "parameters[0].max", 5},
        {"audio_bank = 1\n[[parameters]]\nname = \"\"\nmin = 0\nmax = 1",
         "invalid value: string \"\", expected a name without NUL characters", "parameters[0].name", 3},
        {"audio_bank = 1\n[[parameters]]\nname = \"Rain\"\nmin = 0\nmax = 1\n[[parameters]]\nname = \"RAIN\"\nmin = 0\nmax = 1",
         "parameter `RAIN` is listed twice", "parameters[1]", 6},
        {"audio_bank = 1\n[[parameters]]\nmin = 0\nmax = 1", "missing field `name`", "parameters[0]", 2},
        {"audio_strings = 1\n[paths]\nx = \"event:/A\"",
         "invalid value: key \"x\", expected a GUID such as \"{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}\"", "paths.x", 3},
        {"audio_strings = 1\n[paths]\n\"{00000000-0000-4000-8000-00000000000A}\" = \"event:/A\"\n\"00000000-0000-4000-8000-00000000000a\" = \"event:/B\"",
         "GUID {00000000-0000-4000-8000-00000000000a} is listed twice", "paths.00000000-0000-4000-8000-00000000000a", 4},
        {"audio_strings = 1\n[paths]\n" + guid + " = \"a\\u0000b\"",
         "invalid value: string \"a\\0b\", expected a name without NUL characters", "paths.{00000000-0000-4000-8000-000000000001}", 3},
        {"audio_strings = 1\npaths = []", "invalid type: sequence, expected a table of paths", "paths", 2},
        {"audio_bank = 1\n[[events]\n", "", "", kAnyLine},  // a syntax error, in the TOML reader's words
        {"audio_bank = 1\n\xff = 2", "", "", kAnyLine},
    };
    for (const auto& c : cases) {
        auto r = read_bank(c.text);
        // ASSERT stops the whole test at the first case that reads successfully.
        ASSERT_FALSE(r.has_value()) << c.text;
        const kla::TomlError& e = r.error();
        if (!c.message.empty()) {
            // The message is matched as a substring, so the reader may add text around it. The
            // 3000000000 case checks only the quoted integer.
            EXPECT_NE(e.message().find(c.message), std::string::npos) << c.text << "\n" << e.message();
        }
        // The key path is compared even when empty, since document-level refusals such as a wrong
        // first key carry none.
        EXPECT_EQ(e.key_path_text(), c.key_path) << c.text;
        if (c.line == kAnyLine) {
            // For syntax errors the message and line are left to the TOML reader. The test only
            // requires the syntax-error flag and a known position.
            EXPECT_TRUE(e.is_syntax_error() && e.position().known()) << c.text;
        } else {
            EXPECT_EQ(e.position().line, c.line) << c.text;
        }
        // Every error, whatever its kind, has a source and renders to a non-empty text.
        EXPECT_NE(e.source(), nullptr);
        EXPECT_FALSE(e.render().empty());
    }
}

}  // namespace
}  // namespace kiln::fmod_audio::studio_standin
