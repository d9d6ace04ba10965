/*
 * Checks how project settings are read. parse_project_settings turns TOML text into settings, and
 * the colour and filter readers are also tried on single values. find_project_settings_file picks
 * the one settings file in a folder, read_project_settings reads it and resolves the asset folder
 * against that file's folder, and load_project_settings searches the executable's folder and then
 * the working directory. Errors carry a ProjectSettingsError kind with a fixed message, and
 * report().render() lists the file and the reader's cause beneath it. Each test works in its own
 * TempDir, and tests that change the working directory restore it before asserting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "anvil/util/testing/fifo.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/kla/tests/temp_dir.hpp"

using namespace kiln::kla;
using kiln::kla::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Holds only the required keys: `executable_name` and `asset_folder` are left out to show their
// defaults, and the empty `[release]` table must still be present.
constexpr const char* kMinimal = R"(name = "Sample"
clear_color = "#1e2030"
texture_filter_kind = "Nearest"
[release]
)";

// Prefixes the value with `c = ` so that any single TOML value can be read on its own through
// read_toml<Color>.
TomlResult<Color> read_color(const std::string& value) {
    auto doc = parse_toml("c = " + value);
    EXPECT_TRUE(doc.has_value()) << value;
    return read_toml<Color>(*doc->find("c"));
}

}  // namespace

TEST(ProjectSettings, CompleteAndMinimalFiles) {
    // Unknown keys at the top level and inside `[release]` are ignored.
    auto full = parse_project_settings(R"(name = "Sample Project"
executable_name = "sample"
clear_color = "#1e2030ff"
texture_filter_kind = "Nearest"
asset_folder = "assets"
unknown_key = 1

[release]
included = ["assets", "licenses/fonts.txt"]
other = true
)");
    ASSERT_TRUE(full.has_value()) << full.error().render();
    EXPECT_EQ(full->name, "Sample Project");
    EXPECT_EQ(full->executable_name, "sample");
    EXPECT_EQ(full->clear_color, (Color{0x1e, 0x20, 0x30, 0xff}));
    EXPECT_EQ(full->release.included, (std::vector<std::string>{"assets", "licenses/fonts.txt"}));

    auto minimal = parse_project_settings(kMinimal);
    ASSERT_TRUE(minimal.has_value()) << minimal.error().render();
    EXPECT_EQ(minimal->executable_name, "");
    EXPECT_EQ(minimal->asset_folder, "assets");
    EXPECT_TRUE(minimal->release.included.empty());

    // `000000` without a hash is a valid colour, so the only failure here is the missing
    // `[release]` table, which is required even when empty.
    auto no_release = parse_project_settings("name = \"x\"\nclear_color = \"000000\"\ntexture_filter_kind = \"Linear\"");
    EXPECT_EQ(no_release.error().message(), "missing field `release`");
}

TEST(ProjectSettings, ColourNotations) {
    // Six hex digits leave alpha at 0, not opaque. The `#` is optional and letter case is ignored.
    // An array takes its first four bytes, so the fifth, 7, is dropped.
    const struct {
        const char* toml;
        Color color;
    } accepted[] = {
        {R"("#1e2030")", {0x1e, 0x20, 0x30, 0}},
        {R"("1E2030FF")", {0x1e, 0x20, 0x30, 0xff}},
        {R"("#aBcDeF01")", {0xab, 0xcd, 0xef, 0x01}},
        {"[30, 32, 48, 255, 7]", {30, 32, 48, 255}},
    };
    for (const auto& c : accepted) {
        auto r = read_color(c.toml);
        ASSERT_TRUE(r.has_value()) << c.toml << ": " << r.error().message();
        EXPECT_EQ(*r, c.color) << c.toml;
    }
    // The reported string length counts the `#`, so `#1e203` with five digits reads as length 6.
    // An array needs four u8 entries, and integers or tables are refused as a whole.
    const struct {
        const char* toml;
        const char* message;
    } refused[] = {
        {R"("#1e203")", "invalid length 6, expected a 6 or 8 byte string"},
        {R"("#1e2030f")", "invalid length 8, expected a 6 or 8 byte string"},
        {R"("#1g2030")",
         "invalid value: character `g`, expected a character in the ranges `a..=f`, `A..=F`, and `0..=9`."},
        {"[30, 32, 48]", "invalid length 3, expected a sequence or string of u8 colors"},
        {"[30, 32, 48, 256]", "invalid value: integer `256`, expected u8"},
        {"[30, 32, 48, 1.0]", "invalid type: floating point `1.0`, expected u8"},
        {"12", "invalid type: integer `12`, expected a sequence or string of u8 colors"},
        {"{ r = 1 }", "invalid type: map, expected a sequence or string of u8 colors"},
    };
    for (const auto& c : refused) {
        auto r = read_color(c.toml);
        ASSERT_FALSE(r.has_value()) << c.toml;
        EXPECT_EQ(r.error().message(), c.message) << c.toml;
    }
}

TEST(ProjectSettings, FilterSpellings) {
    // Variant names are case-sensitive, and `NearestNeighbor` is a second spelling of Nearest. A
    // one-key table naming the variant is accepted just like the string.
    auto doc = parse_toml(R"(a = "Nearest"
b = "NearestNeighbor"
c = "Linear"
d = "nearest"
e = { Linear = [] }
f = 1)");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(read_toml<TextureFilterKind>(*doc->find("a")).value(), TextureFilterKind::Nearest);
    EXPECT_EQ(read_toml<TextureFilterKind>(*doc->find("b")).value(), TextureFilterKind::Nearest);
    EXPECT_EQ(read_toml<TextureFilterKind>(*doc->find("c")).value(), TextureFilterKind::Linear);
    EXPECT_EQ(read_toml<TextureFilterKind>(*doc->find("d")).error().message(),
              "unknown variant `nearest`, expected one of `Nearest`, `NearestNeighbor`, `Linear`");
    EXPECT_EQ(read_toml<TextureFilterKind>(*doc->find("e")).value(), TextureFilterKind::Linear);
    EXPECT_EQ(read_toml<TextureFilterKind>(*doc->find("f")).error().message(), "wanted string or table");
}

TEST(ProjectSettings, FindsExactlyOneFile) {
    // The settings file is either `.kiln.toml` or `Kiln.toml`: if one is present its full path is
    // returned, and if both are present the result is MultipleFound.
    TempDir dir;
    const std::string folder = dir.path().native();
    EXPECT_EQ(find_project_settings_file(folder).error(), ProjectSettingsError::NotFound);
    dir.text(".kiln.toml", kMinimal);
    EXPECT_EQ(find_project_settings_file(folder).value(), (dir.path() / ".kiln.toml").native());
    dir.text("Kiln.toml", kMinimal);
    EXPECT_EQ(find_project_settings_file(folder).error(), ProjectSettingsError::MultipleFound);
    fs::remove(dir.path() / ".kiln.toml");
    EXPECT_EQ(find_project_settings_file(folder).value(), (dir.path() / "Kiln.toml").native());
    // A folder of that name counts as present.
    fs::create_directory(dir.path() / ".kiln.toml");
    EXPECT_EQ(find_project_settings_file(folder).error(), ProjectSettingsError::MultipleFound);
}

TEST(ProjectSettings, ReadingErrorsAndAssetPath) {
    TempDir dir;
    // `asset_folder` is placed before kMinimal's keys so it lands at the top level rather than
    // inside `[release]`.
    dir.text("Kiln.toml", std::string("asset_folder = \"data\"\n") + kMinimal);
    auto loaded = read_project_settings((dir.path() / "Kiln.toml").native());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report().render();
    // A relative asset folder is joined to the folder holding the settings file, not to the
    // working directory; an absolute one is kept as it is.
    EXPECT_EQ(loaded->asset_path, (dir.path() / "data").native());

    dir.text("Abs.toml", std::string("asset_folder = \"/srv/assets\"\n") + kMinimal);
    EXPECT_EQ(read_project_settings((dir.path() / "Abs.toml").native())->asset_path, "/srv/assets");

    dir.text("Broken.toml", "name = ");
    EXPECT_EQ(read_project_settings((dir.path() / "Broken.toml").native()).error().kind,
              ProjectSettingsError::DeserializeFailed);
    // A syntax error fails at the deserialise step, while a lone 0xe9 byte is not valid UTF-8 and
    // fails earlier, as a read failure.
    dir.text("Latin1.toml", "name = \"\xe9\"");
    EXPECT_EQ(read_project_settings((dir.path() / "Latin1.toml").native()).error().kind, ProjectSettingsError::ReadFailed);
    fs::create_directory(dir.path() / "Folder.toml");
    // Opening a FIFO for reading can block until a writer appears, so the reads run through
    // call_beside_fifo, and the assertion below treats an empty result as a read that waited.
    const std::string fifo = anvil::test_support::make_fifo((dir.path() / "Fifo.toml").native());
    struct Unreadable {
        std::string name;
        std::string cause;
    };
    const Unreadable unreadable[] = {
        {"Folder.toml", "it is a folder"},
        {"Missing.toml", "No such file or directory"},
        {"Fifo.toml", "it is a FIFO, not a regular file"},
    };
    for (const Unreadable& u : unreadable) {
        SCOPED_TRACE(u.name);
        const std::string path = (dir.path() / u.name).native();
        auto read = anvil::test_support::call_beside_fifo(fifo, [&] { return read_project_settings(path); });
        ASSERT_TRUE(read.has_value()) << "the read waited on a FIFO";
        ASSERT_FALSE(read->has_value());
        EXPECT_EQ(read->error().kind, ProjectSettingsError::ReadFailed);
        // `cause` holds why the read failed: the system's wording for a missing file, and the
        // reader's own wording for a folder or a FIFO.
        EXPECT_EQ(read->error().cause, u.cause);
    }

    EXPECT_EQ(message(ProjectSettingsError::NotFound), "no kiln configuration file found");
    EXPECT_EQ(message(ProjectSettingsError::MultipleFound), "multiple files at valid path locations found");
    EXPECT_EQ(message(ProjectSettingsError::ReadFailed), "couldn't read project configuration file");
    EXPECT_EQ(message(ProjectSettingsError::DeserializeFailed), "couldn't deserialize project configuration file");
}

// A broken, empty or nameless settings file is reported with the file and the reader's line and
// column under the fixed message; an unreadable one with the file and why.
TEST(ProjectSettings, FailuresNameTheFileAndTheCause) {
    TempDir dir;
    const std::string folder = dir.path().native();
    struct Row {
        const char* name;
        std::string text;
        std::string rendered;  // with FOLDER for the folder
    } rows[] = {
        {"Broken.toml", "name = ",
         "couldn't deserialize project configuration file\n\nCaused by:\n    0: in `FOLDER/Broken.toml`\n"
         "    1: TOML parse error at line 1, column 8\n         |\n       1 | name = \n         |        ^\n"
         "       Error while parsing key-value pair: encountered end-of-file"},
        {"Empty.toml", "",
         "couldn't deserialize project configuration file\n\nCaused by:\n    0: in `FOLDER/Empty.toml`\n"
         "    1: TOML parse error at line 1, column 1\n         |\n       1 | \n         | ^\n"
         "       missing field `name`"},
        {"Nameless.toml", "clear_color = \"#000000\"\ntexture_filter_kind = \"Nearest\"\n[release]\n",
         "couldn't deserialize project configuration file\n\nCaused by:\n    0: in `FOLDER/Nameless.toml`\n"
         "    1: TOML parse error at line 1, column 1\n         |\n       1 | clear_color = \"#000000\"\n"
         "         | ^\n       missing field `name`"},
        {"Latin1.toml", "name = \"\xe9\"",
         "couldn't read project configuration file\n\nCaused by:\n    0: in `FOLDER/Latin1.toml`\n"
         "    1: line 1, column 9: invalid utf-8 sequence of 1 bytes from index 8"},
    };
    // In the Latin1 row, `name = "` is eight bytes, so the bad byte sits at index 8 and is
    // reported 1-based as column 9.
    for (const Row& row : rows) {
        dir.text(row.name, row.text);
        auto failed = read_project_settings((dir.path() / row.name).native());
        ASSERT_FALSE(failed.has_value()) << row.name;
        std::string expected = row.rendered;
        // Replaces every `FOLDER`, six characters each time, with the temp folder's path,
        // searching again from the front after each replacement.
        for (std::size_t at = expected.find("FOLDER"); at != std::string::npos; at = expected.find("FOLDER"))
            expected.replace(at, 6, folder);
        EXPECT_EQ(failed.error().report().render(), expected) << row.name;
    }

    TempDir nothing;
    const fs::path before = fs::current_path();
    // The working directory is restored before any assertion, because a failing ASSERT returns at
    // once and would leave the process inside a folder that TempDir then removes.
    fs::current_path(nothing.path());
    // With false, only `.` is searched, and the cause line reports that.
    auto not_found = load_project_settings(false);
    fs::current_path(before);
    ASSERT_FALSE(not_found.has_value());
    EXPECT_EQ(not_found.error().report().render(),
              "no kiln configuration file found\n\nCaused by:\n    0: looked in `.`");
}

TEST(ProjectSettings, LooksNextToTheExecutableThenInTheWorkingDirectory) {
    TempDir dir;
    dir.text("Kiln.toml", kMinimal);
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    // The test binary's folder holds no settings file, so the working directory's is used.
    auto loaded = load_project_settings(true);
    auto from_cwd = load_project_settings(false);
    fs::current_path(before);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report().render();
    EXPECT_EQ(loaded->settings.name, "Sample");
    // The working-directory folder is `.`, so the default `assets` resolves to `./assets`.
    EXPECT_EQ(loaded->asset_path, "./assets");
    ASSERT_TRUE(from_cwd.has_value());
    // With true, the folder searched first is the executable's, which is not `.`.
    EXPECT_NE(project_settings_folder(true), ".");
}
