/*
 * Tests list_kind_files, which collects the files below a meta file's folder whose whole path ends
 * in one of the given suffixes, reads each as UTF-8 text and returns them sorted by path
 * component. Each case runs against a zip archive built in memory or a folder on disk read through
 * FileSystemLoader. The list helper wraps each call in a DataFileContext that records read files
 * only when a list for them is passed. It can also pass a list that takes the refusals for
 * non-UTF-8 files in place of a logged warning. The last case checks the component ordering and
 * sort_source_files on their own.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/kind_files.hpp"
#include "velmora/assets/tests/asset_test_support.hpp"

namespace velmora::assets {
namespace {

using kiln::kla::DataFileContext;
using kiln::kla::MetaPath;
using kiln::kla::testing::ZipBuilder;
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 1> kGml{"gml"};

std::vector<std::string> paths_of(const SourceFiles& files) {
    std::vector<std::string> out;
    for (const SourceFile& f : files) out.push_back(f.path);
    return out;
}

// Builds the archive from the ZipBuilder's bytes in memory, so the archive tests touch no disk.
kiln::kla::ZipBinaryReader zip_reader(const ZipBuilder& zip) {
    auto archive = kiln::kla::ZipArchiveData::from_bytes(zip.build());
    EXPECT_TRUE(archive.has_value());
    return kiln::kla::ZipBinaryReader(std::move(*archive));
}

SourceFiles list(const kiln::kla::BinaryReader& reader, const std::string& meta, std::span<const std::string_view> suffixes,
                 std::vector<std::string>* read = nullptr, std::vector<std::string>* not_text = nullptr) {
    // The MetaPath is dereferenced unchecked, so every meta string passed here must be one
    // MetaPath::make accepts.
    const MetaPath meta_path = *MetaPath::make(meta);
    // Recording is switched on only when the caller wants the read list; the listing itself comes
    // out the same either way.
    DataFileContext context(reader, meta_path, read != nullptr);
    auto files = list_kind_files(context, suffixes, kiln::kla::kMaxDataFileSize, not_text);
    EXPECT_TRUE(files.has_value());
    if (read) *read = context.take_read_files();
    // On failure the EXPECT above has already marked the test, and an empty list lets the caller's
    // own checks run on.
    return files ? *files : SourceFiles{};
}

TEST(KindFilesInArchive, TheFolderMatchesWholeComponents) {
    ZipBuilder zip;
    zip.add("gml2/c.gml", "c");
    zip.add("gml/sub/b.gml", "b", true);
    zip.add("gml/scripts.meta.toml", "[asset_properties]");
    zip.add("gml/a.gml", "a");
    zip.add("gml/notgml", "n");
    zip.add("gml/readme.txt", "r");
    zip.add("other/d.gml", "d");
    const auto reader = zip_reader(zip);
    const SourceFiles files = list(reader, "gml/scripts.meta.toml", kGml);
    // `notgml` is listed because a suffix need not follow a dot, while gml2/c.gml is outside
    // because the folder must match a whole component.
    EXPECT_EQ(paths_of(files), (std::vector<std::string>{"gml/a.gml", "gml/notgml", "gml/sub/b.gml"}));
    // The list is sorted, so index 2 is gml/sub/b.gml, and its text is the entry's content.
    EXPECT_EQ(files[2].text, "b");

    // A meta file at the archive's top lists the whole archive.
    EXPECT_EQ(paths_of(list(reader, "top.meta.toml", kGml)),
              (std::vector<std::string>{"gml/a.gml", "gml/notgml", "gml/sub/b.gml", "gml2/c.gml", "other/d.gml"}));
    // Nothing matching is an empty list.
    constexpr std::array<std::string_view, 1> none{".nothing"};
    EXPECT_TRUE(list(reader, "gml/scripts.meta.toml", none).empty());
}

TEST(KindFilesInArchive, SuffixesTestTheWholePath) {
    ZipBuilder zip;
    for (const char* name : {"t2/t2.meta.toml", "t2/ana.c.toml", "t2/ana.s.toml", "t2/items.toml", "t2/readme.toml",
                             "t2/npcs/bus.toml", "t2/x.c.toml.bak"})
        zip.add(name, "");
    const auto reader = zip_reader(zip);
    constexpr std::array<std::string_view, 2> t2{"s.toml", "c.toml"};
    // `items.toml` and `bus.toml` end in "s.toml" though neither has a ".s" part, `readme.toml`
    // ends in "e.toml", `t2.meta.toml` ends in "a.toml", and `x.c.toml.bak` ends in ".bak", so
    // four paths match.
    EXPECT_EQ(paths_of(list(reader, "t2/t2.meta.toml", t2)),
              (std::vector<std::string>{"t2/ana.c.toml", "t2/ana.s.toml", "t2/items.toml", "t2/npcs/bus.toml"}));
    // "toml" takes every meta file below the folder, the asset's own too.
    constexpr std::array<std::string_view, 1> toml{"toml"};
    // Six is every name added except the `.bak` one.
    EXPECT_EQ(list(reader, "t2/t2.meta.toml", toml).size(), 6u);
}

TEST(KindFilesInArchive, AFileThatIsNotTextIsLeftOutWithAWarningButRecordedAsRead) {
    ZipBuilder zip;
    zip.add("gml/a.gml", "a");
    zip.add("gml/latin1.gml", "caf\xe9");
    const auto reader = zip_reader(zip);
    anvil::test_support::LogCapture log(assets_log());
    std::vector<std::string> read;
    EXPECT_EQ(paths_of(list(reader, "gml/s.meta.toml", kGml, &read)), std::vector<std::string>{"gml/a.gml"});
    // The refused file is still recorded as read, right after a.gml.
    EXPECT_EQ(read, (std::vector<std::string>{"gml/a.gml", "gml/latin1.gml"}));
    // Column 4 and index 3 both point at the fourth byte, where the text stops being UTF-8; the
    // index counts from zero and the column from one.
    EXPECT_NE(log.text().find("warning left `gml/latin1.gml` out of the files of `gml/s.meta.toml`: `gml/latin1.gml` is "
                              "not UTF-8 text: line 1, column 4: incomplete utf-8 byte sequence from index 3"),
              std::string::npos)
        << log.text();
    // Without the list nothing is recorded and the listing is the same.
    EXPECT_EQ(paths_of(list(reader, "gml/s.meta.toml", kGml)), std::vector<std::string>{"gml/a.gml"});
}

// A caller that refuses such files gets each one's place instead of a warning.
TEST(KindFilesInArchive, AFileThatIsNotTextIsHandedToACallerThatRefusesIt) {
    ZipBuilder zip;
    zip.add("gml/a.gml", "a");
    zip.add("gml/latin1.gml", "// one\nvar s = \"caf\xe9\";\n");
    zip.add("gml/cut.gml", "x = \"\xe2\x82");  // ends inside a character
    const auto reader = zip_reader(zip);
    anvil::test_support::LogCapture log(assets_log());
    std::vector<std::string> not_text;
    EXPECT_EQ(paths_of(list(reader, "gml/s.meta.toml", kGml, nullptr, &not_text)), std::vector<std::string>{"gml/a.gml"});
    EXPECT_EQ(not_text, (std::vector<std::string>{
                            "`gml/latin1.gml` is not UTF-8 text: line 2, column 13: invalid utf-8 sequence of 1 bytes "
                            "from index 19",
                            "`gml/cut.gml` is not UTF-8 text: line 1, column 6: incomplete utf-8 byte sequence from "
                            "index 5",
                        }));
    // Handing the messages to the caller leaves the log empty.
    EXPECT_EQ(log.text(), "");
}

TEST(KindFilesInFolder, WalksTheMetaFilesFolderOnly) {
    kiln::kla::testing::TempDir dir;
    const fs::path root = dir.path() / "assets";
    for (const char* name : {"gml/a.gml", "gml/sub/deeper/b.gml", "gml/notgml", "gml/readme.txt", "gml2/c.gml"})
        testing::write_file(root / name, name);
    testing::write_file(root / "gml/scripts.meta.toml", "[asset_properties]");
    testing::write_file(root / "gml/latin1.gml", "caf\xe9");
    fs::create_directories(root / "gml/folder.gml");  // a folder, no file: skipped silently
    kiln::kla::FileSystemLoader source(root.native());
    const auto reader = source.binary_reader();
    anvil::test_support::LogCapture log(assets_log());
    std::vector<std::string> read;
    // On disk the paths come back absolute, under the loader's root, so each expected path carries
    // that prefix.
    const std::string g = root.native() + "/gml/";
    const SourceFiles files = list(*reader, g + "scripts.meta.toml", kGml, &read);
    EXPECT_EQ(paths_of(files), (std::vector<std::string>{g + "a.gml", g + "notgml", g + "sub/deeper/b.gml"}));
    EXPECT_EQ(files[0].text, "gml/a.gml");
    EXPECT_EQ(std::count(read.begin(), read.end(), g + "latin1.gml"), 1);
    // Four files are read: a.gml, notgml, sub/deeper/b.gml and latin1.gml; readme.txt and the meta
    // file miss the suffix and are never read.
    EXPECT_EQ(read.size(), 4u);
    EXPECT_NE(log.text().find("left `" + g + "latin1.gml` out"), std::string::npos) << log.text();
    // A directory whose name ends in the suffix, and the gml folder itself, are skipped without
    // any warning.
    EXPECT_EQ(log.text().find("folder.gml"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("left `" + root.native() + "/gml` out"), std::string::npos) << log.text();
}

TEST(KindFilesInFolder, NoLinkLeadsOutOfTheAssetFolder) {
    kiln::kla::testing::TempDir dir;
    const fs::path root = dir.path() / "assets";
    testing::write_file(dir.path() / "outside/secret.gml", "secret");
    testing::write_file(root / "gml/a.gml", "a");
    testing::write_file(root / "shared/lib.gml", "lib");
    fs::create_symlink(dir.path() / "outside/secret.gml", root / "gml/secret.gml");
    fs::create_directory_symlink(dir.path() / "outside", root / "gml/outside");
    fs::create_directory_symlink(root / "shared", root / "gml/shared");
    kiln::kla::FileSystemLoader source(root.native());
    const auto reader = source.binary_reader();
    const SourceFiles files = list(*reader, root.native() + "/gml/s.meta.toml", kGml);
    for (const SourceFile& f : files) EXPECT_NE(f.text, "secret") << f.path;
    // Even the link from gml/shared to a folder inside the root is not followed, so shared/lib.gml
    // is absent and only a.gml is listed.
    EXPECT_EQ(paths_of(files), std::vector<std::string>{root.native() + "/gml/a.gml"});
}

TEST(KindFiles, PathsSortComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    for (const Case& c : {
             // "x" is a prefix of "x.a", so "x/a.b" sorts first; a plain string compare would
             // reverse this, since '.' (0x2E) is below '/' (0x2F). Components compare bytewise:
             // "B" comes before "a", and a component starting with byte 0xC3 sorts after "z".
             Case{"x/a.b", "x.a", true},
             Case{"x.a", "x/a.b", false},
             Case{"gml/a.gml", "gml/sub/b.gml", true},
             Case{"gml/sub/b.gml", "gml2/c.gml", true},
             Case{"a", "a/b", true},
             Case{"a/b", "a", false},
             Case{"a/b", "a/b", false},
             Case{"a//b", "a/b", false},
             Case{"B", "a", true},
             Case{"\xc3\xa9", "z", false},
         })
        EXPECT_EQ(path_components_less(c.a, c.b), c.less) << c.a << " < " << c.b;

    SourceFiles files = {{"x.a", "1"}, {"x/a.b", "2"}, {"a", "3"}, {"x.a", "4"}};
    // The sorted result puts "x/a.b" before "x.a" as above, and the two "x.a" entries keep their
    // input order, "1" then "4".
    sort_source_files(files);
    EXPECT_EQ(files, (SourceFiles{{"a", "3"}, {"x/a.b", "2"}, {"x.a", "1"}, {"x.a", "4"}}));
}

}  // namespace
}  // namespace velmora::assets
