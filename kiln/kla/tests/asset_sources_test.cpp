/*
 * Tests of the sources assets are read from: FileSystemLoader over a folder, ZipFileLoader and
 * ZipArchiveData over a zip archive, and HeadlessLoader, which has no files. One fixture tree is
 * loaded both as a folder and as an archive built by zip_of_tree, and summarize reduces each
 * database to sorted tuples so the two can be compared. Other tests build folders in a TempDir and
 * archives with ZipBuilder. They check which meta files are left out and why, how readers refuse
 * links, FIFOs, folders and oversized files, and how damaged or hostile archives fail to open or
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "anvil/util/testing/fifo.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/headless_loader.hpp"
#include "kiln/kla/text_forms.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/tests/test_kinds.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_loader.hpp"

using namespace kiln::kla;
using namespace kiln::kla::testing;
namespace fs = std::filesystem;

namespace {

// Relative, so it resolves against the working folder the tests run in.
const std::string kTree = "tests/fixtures/tree";

// The fixture tree as a zip archive: names relative to the tree, directories as entries too.
std::vector<std::uint8_t> zip_of_tree(const std::string& root) {
    ZipBuilder zip;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
    // Sorting fixes the entry order of the archive whatever order the folder walk gives.
    std::sort(paths.begin(), paths.end());
    bool deflate = false;
    for (const fs::path& p : paths) {
        const std::string name = fs::relative(p, root).generic_string();
        if (fs::is_directory(p)) {
            // Folders go in as names ending in "/" with no content; ZipArchiveData does not count
            // these as entries.
            zip.add(name + "/", "");
            continue;
        }
        std::ifstream in(p, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        zip.add(name, text, deflate);
        // Stored and deflated files alternate, so one archive covers both compression methods.
        deflate = !deflate;
    }
    return zip.build();
}

// What a database holds, independent of the root and of listing order.
using Summary = std::vector<std::tuple<std::string, std::uint64_t, std::int64_t, std::string, std::size_t>>;

Summary summarize(const AssetDatabase& db) {
    Summary out;
    auto add = [&](const auto& entry) {
        std::string path = entry.meta_path.path();
        // A folder database has the tree as its root, and an archive database has an empty root.
        // Making the paths relative lets the two summaries match.
        if (!db.root().empty()) path = fs::relative(path, db.root()).generic_string();
        std::string data;
        // Only payload types that have a data member contribute it; other types contribute an
        // empty string.
        if constexpr (requires { entry.payload.data; }) data = entry.payload.data;
        out.emplace_back(path, to_u64(entry.meta.id), entry.payload.thing->value, data, entry.meta.required_assets.size());
    };
    db.container<ThingAsset>().for_each(add);
    db.container<OtherAsset>().for_each(add);
    // Sorting removes any difference in the order of containers or sources.
    std::sort(out.begin(), out.end());
    return out;
}

AssetDatabase load_database(std::unique_ptr<AssetLoader> source) {
    // The database comes from the source so that its root matches the source.
    AssetDatabase db = source->create_database(kStartupLoadFlags);
    db.set_registry(thing_registry());
    // The metas are listed before the source is moved into the database, because after the move
    // the pointer is empty.
    const std::vector<MetaPathData> metas = source->load_metas();
    db.set_loader(std::move(source));
    EXPECT_TRUE(db.load_all(metas, kStartupLoadFlags).has_value());
    // insert_builtins runs after load_all, in the same order a game would use.
    db.insert_builtins();
    return db;
}

}  // namespace

TEST(AssetSources, FolderAndArchiveOfOneTreeGiveTheSameDatabase) {
    TempDir dir;
    const std::string archive = dir.write("tree.zip", zip_of_tree(kTree));

    AssetDatabase from_folder = load_database(std::make_unique<FileSystemLoader>(kTree));
    auto zip_loader = ZipFileLoader::open(archive);
    ASSERT_TRUE(zip_loader.has_value()) << zip_loader.error().render();
    AssetDatabase from_zip = load_database(std::make_unique<ZipFileLoader>(std::move(*zip_loader)));

    // Four meta files load. Only hero has a data file ("hero data\n") and one required asset.
    const Summary expected = {
        {"deep/er/x.meta.toml", 0xffff0000ffff0000ull, 9, "", 0},
        {"sprites/a.b.meta.toml", 0x3c, 2, "", 0},
        {"sprites/hero.meta.toml", 0x1a2b, 7, "hero data\n", 1},
        {"top.meta.toml", 0x4660, 3, "", 0},
    };
    EXPECT_EQ(summarize(from_folder), expected);
    EXPECT_EQ(summarize(from_zip), expected);

    // The folder database keeps the tree as its root and the archive database has none, yet the
    // same relative lookup finds hero in both.
    EXPECT_EQ(from_folder.root(), kTree);
    EXPECT_EQ(from_zip.root(), "");
    EXPECT_EQ(from_folder.id_for_path("sprites/hero"), AssetId{0x1a2b});
    EXPECT_EQ(from_zip.id_for_path("sprites/hero"), AssetId{0x1a2b});
    EXPECT_EQ(from_zip.path_for_id(AssetId{0x1a2b}), "sprites/hero.meta.toml");
}

// Left-out meta files as (path below the tree, reason), sorted by path.
std::vector<std::pair<std::string, std::string>> left_out_below(const std::vector<LeftOutMeta>& left_out,
                                                                const std::string& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const LeftOutMeta& m : left_out)
        out.emplace_back(root.empty() ? m.meta_path : fs::path(m.meta_path).lexically_relative(root).generic_string(),
                         m.reason);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AssetSources, BrokenMetaFilesAreLeftOutOfListingsWithAWarningAndReportedOnRequest) {
    LogCapture log;
    FileSystemLoader folder(kTree);
    std::vector<std::string> listed;
    // Only the five meta files that parse are listed; broken, latin1 and nometa are left out.
    for (const MetaPathData& m : folder.load_metas()) listed.push_back(fs::relative(m.meta_path.path(), kTree).generic_string());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"deep/er/x.meta.toml", "deep/no_props.meta.toml", "sprites/a.b.meta.toml",
                                                "sprites/hero.meta.toml", "top.meta.toml"}));
    // Each left-out file is named with the reader's line and column.
    const std::vector<std::pair<std::string, std::string>> expected_left_out = {
        {"broken.meta.toml", "line 5, column 18: Error while parsing table header: expected ']', saw '\\n'"},
        {"latin1.meta.toml", "line 4, column 12: invalid utf-8 sequence of 1 bytes from index 59"},
        {"nometa.meta.toml", "line 1, column 1: missing field `meta_properties`"},
    };
    EXPECT_EQ(left_out_below(folder.left_out_metas(), kTree), expected_left_out);
    for (const auto& [path, reason] : expected_left_out)
        EXPECT_NE(log.text().find("warning left out the meta file `" + kTree + "/" + path + "`: " + reason + "\n"),
                  std::string::npos)
            << log.text();

    // Loading one broken file by itself gives a context message naming it, with the TomlError kept
    // as a typed cause.
    auto broken = folder.load_meta_path_data(MetaPath::make(kTree + "/broken.meta.toml").value());
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "failed to read meta_data in `" + kTree + "/broken.meta.toml`");
    ASSERT_NE(broken.error().cause<TomlError>(), nullptr);
    EXPECT_TRUE(broken.error().cause<TomlError>()->is_syntax_error());
    auto latin1 = folder.load_meta_path_data(MetaPath::make(kTree + "/latin1.meta.toml").value());
    // The encoding error has no path context, unlike the parse error above, and a missing file
    // gives the system's text.
    EXPECT_EQ(latin1.error().message(), "line 4, column 12: invalid utf-8 sequence of 1 bytes from index 59");
    auto missing = folder.load_meta_path_data(MetaPath::make(kTree + "/missing.meta.toml").value());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    TempDir dir;
    auto zip = ZipFileLoader::open(dir.write("tree.zip", zip_of_tree(kTree)));
    ASSERT_TRUE(zip.has_value());
    // The archive lists the same five files.
    EXPECT_EQ(zip->load_metas().size(), 5u);
    const std::vector<std::pair<std::string, std::string>> zip_left_out = {
        {"broken.meta.toml", "line 5, column 18: Error while parsing table header: expected ']', saw '\\n'"},
        {"latin1.meta.toml", "entry `latin1.meta.toml` was not valid UTF-8"},
        {"nometa.meta.toml", "line 1, column 1: missing field `meta_properties`"},
    };
    EXPECT_EQ(left_out_below(zip->left_out_metas(), ""), zip_left_out);
    EXPECT_EQ(zip->load_meta_path_data(MetaPath::make("broken.meta.toml").value()).error().message(),
              "failed to read meta_data in `broken.meta.toml`");
    EXPECT_EQ(zip->load_meta_path_data(MetaPath::make("latin1.meta.toml").value()).error().message(),
              "entry `latin1.meta.toml` was not valid UTF-8");
    EXPECT_EQ(zip->load_meta_path_data(MetaPath::make("nope.meta.toml").value()).error().message(),
              "entry \"nope.meta.toml\" not found in archive");
    // The archive reader takes backslashes as separators, and the meta path keeps the text as it
    // was given.
    auto by_backslash = zip->load_meta_path_data(MetaPath::make("sprites\\hero.meta.toml").value());
    ASSERT_TRUE(by_backslash.has_value());
    EXPECT_EQ(by_backslash->meta_path.path(), "sprites\\hero.meta.toml");
}

TEST(AssetSources, FolderWalkFollowsNoLinksOutOfTheRoot) {
    TempDir dir;
    const fs::path root = dir.path() / "assets";
    dir.text("assets/inside.meta.toml", thing_meta(1, "Thing"));
    dir.text("assets/sub/deeper.meta.toml", thing_meta(2, "Thing"));
    dir.text("outside/secret.meta.toml", thing_meta(3, "Thing"));
    dir.text("outside/secret.txt", "secret");
    // Four links go in: a file link out of the root, a folder link out, a file link inside, and a
    // link to nothing.
    fs::create_symlink(dir.path() / "outside/secret.meta.toml", root / "link_out.meta.toml");
    fs::create_directory_symlink(dir.path() / "outside", root / "dir_link");
    fs::create_symlink(root / "inside.meta.toml", root / "link_in.meta.toml");
    fs::create_symlink(root / "gone.meta.toml", root / "dangling.meta.toml");

    LogCapture log;
    FileSystemLoader folder(root.native());
    std::vector<std::uint64_t> ids;
    for (const MetaPathData& m : folder.load_metas()) ids.push_back(to_u64(m.meta.id));
    std::sort(ids.begin(), ids.end());
    // The ids are 1 twice (inside and link_in) and 2 (sub/deeper). Nothing is listed through
    // dir_link, link_out or the dangling link.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 1, 2}));
    // Meta files that are links out of the folder, or to nothing, are passed over with a word.
    const std::vector<std::pair<std::string, std::string>> links_left_out = {
        {"dangling.meta.toml", "it is a link to `" + (root / "gone.meta.toml").native() + "`, which does not exist"},
        {"link_out.meta.toml", "it is a link that leads out of the asset folder, to `" +
                                   fs::canonical(dir.path() / "outside/secret.meta.toml").native() + "`"},
    };
    EXPECT_EQ(left_out_below(folder.left_out_metas(), root.native()), links_left_out);
    for (const auto& [path, reason] : links_left_out)
        EXPECT_NE(log.text().find("warning left out the meta file `" + (root / path).native() + "`: " + reason + "\n"),
                  std::string::npos)
            << log.text();

    auto reader = folder.binary_reader();
    // The reader checks each path too: a file reached through dir_link is refused as outside, and
    // a folder gives the system's error 21.
    EXPECT_TRUE(reader->read((root / "inside.meta.toml").native()).has_value());
    const std::string through_link = (root / "dir_link/secret.txt").native();
    EXPECT_EQ(reader->read(through_link).error().message(), "`" + through_link + "` lies outside the asset folder");
    EXPECT_EQ(reader->read((root / "sub").native()).error().message(), "Is a directory (os error 21)");

    // A directory that cannot be listed is skipped; the walk goes on.
    if (::geteuid() != 0) {
        dir.text("assets/locked/hidden.meta.toml", thing_meta(4, "Thing"));
        fs::permissions(root / "locked", fs::perms::none);
        // The locked folder is skipped, so its hidden meta file (id 4) is not among the three.
        std::size_t listed = folder.load_metas().size();
        // Permissions are restored before the check, so TempDir can still remove the folder if it
        // fails.
        fs::permissions(root / "locked", fs::perms::owner_all);
        EXPECT_EQ(listed, 3u);
    }
}

TEST(AssetSources, DataFileContextRecordsSuccessfulReadsOnly) {
    TempDir dir;
    dir.text("assets/hero.txt", "x");
    FileSystemLoader folder((dir.path() / "assets").native());
    auto reader = folder.binary_reader();
    // The meta file need not exist; data_path derives each data file's path from the meta path and
    // an extension.
    const MetaPath meta = MetaPath::make((dir.path() / "assets/hero.meta.toml").native()).value();
    DataFileContext context(*reader, meta, true);
    auto missing = read_data_file(context, "png");
    ASSERT_FALSE(missing.has_value());
    // The chain names the derived path, then the system's cause.
    EXPECT_EQ(missing.error().chain(), (std::vector<std::string>{"path is `" + meta.data_path("png") + "`",
                                                                 "No such file or directory (os error 2)"}));
    // A failed read adds nothing to the record.
    EXPECT_TRUE(context.read_files->empty());
    EXPECT_EQ(read_data_file_with_ext(context, "txt").value(), "x");
    EXPECT_EQ(*context.read_files, (std::vector<std::string>{meta.data_path("txt")}));

    // When the context is built with false, it keeps no record at all: read_files stays empty
    // rather than being an empty list.
    DataFileContext without(*reader, meta, false);
    EXPECT_TRUE(read_data_file(without, "txt").has_value());
    EXPECT_FALSE(without.read_files.has_value());
}

// A file over the limit its reader gives is refused before any of it is read, naming the file and
// the limit: by its size in the folder, by its declared size in the archive. Meta files have the
// TOML limit; a sparse file over it costs nothing to refuse.
TEST(AssetSources, FilesOverTheirLimitAreRefusedUnread) {
    TempDir dir;
    dir.text("assets/at.bin", std::string(64, 'a'));
    dir.text("assets/over.bin", std::string(65, 'a'));
    ZipBuilder zip;
    zip.add("at.bin", std::string(64, 'a'));
    zip.add("over.bin", std::string(65, 'a'));
    zip.add("over_deflated.bin", std::string(65, 'a'), true);
    auto archive = ZipFileLoader::open(dir.write("assets.zip", zip.build()));
    ASSERT_TRUE(archive.has_value());
    const FileSystemLoader folder(dir.path("assets"));
    // The limit is 64, passed to each read. 64 bytes passes and 65 is refused. over_deflated.bin
    // exists only in the archive, which refuses it by its declared size even though it is
    // compressed.
    const struct {
        std::string name;
        std::string folder_error, archive_error;
    } cases[] = {
        {"at.bin", "", ""},
        {"over.bin", "file of 65 bytes is larger than the limit of 64",
         "entry `over.bin` declares 65 bytes, more than the limit of 64"},
        {"over_deflated.bin", "", "entry `over_deflated.bin` declares 65 bytes, more than the limit of 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files only in the archive are skipped for the folder reader.
        if (fs::exists(dir.path("assets/" + c.name))) {
            auto read = folder.binary_reader()->read(dir.path("assets/" + c.name), 64);
            EXPECT_EQ(read ? "" : read.error().one_line(), c.folder_error);
        }
        auto entry = archive->binary_reader()->read(c.name, 64);
        EXPECT_EQ(entry ? "" : entry.error().one_line(), c.archive_error);
    }

    const std::string big_meta = dir.text("metas/big.meta.toml", thing_meta(1, "Thing"));
    // resize_file extends the file past kMaxTomlFileSize, which is 16777216 by the expected
    // message, so it is 16777217 bytes.
    fs::resize_file(big_meta, kMaxTomlFileSize + 1);
    dir.text("metas/small.meta.toml", thing_meta(2, "Thing"));
    FileSystemLoader metas(dir.path("metas"));
    EXPECT_EQ(metas.load_metas().size(), 1u);
    EXPECT_EQ(left_out_below(metas.left_out_metas(), dir.path("metas")),
              (std::vector<std::pair<std::string, std::string>>{
                  {"big.meta.toml", "file of 16777217 bytes is larger than the limit of 16777216"}}));

    ZipBuilder lying;
    // with_size declares more bytes than the entry holds, and the listing refuses it by that
    // declaration alone.
    lying.add(ZipSpec("big.meta.toml", bytes_of(thing_meta(1, "Thing"))).with_size(kMaxTomlFileSize + 1));
    lying.add("small.meta.toml", thing_meta(2, "Thing"));
    auto zip_metas = ZipFileLoader::open(dir.write("metas.zip", lying.build()));
    ASSERT_TRUE(zip_metas.has_value());
    EXPECT_EQ(zip_metas->load_metas().size(), 1u);
    EXPECT_EQ(left_out_below(zip_metas->left_out_metas(), ""),
              (std::vector<std::pair<std::string, std::string>>{
                  {"big.meta.toml", "entry `big.meta.toml` declares 16777217 bytes, more than the limit of 16777216"}}));
}

// A FIFO, a device or a folder where a file is expected is refused at once with what it is; the
// readers tell such a file from a missing one, which alone lets a loader fall back to another.
TEST(AssetSources, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    using anvil::test_support::call_beside_fifo;
    using anvil::test_support::make_fifo;
    TempDir dir;
    const fs::path root = dir.path() / "assets";
    dir.text("assets/hero.meta.toml", thing_meta(1, "Thing"));
    const std::string fifo_meta = make_fifo((root / "fifo.meta.toml").native());
    const std::string fifo_png = make_fifo((root / "hero.png").native());
    fs::create_directory(root / "hero.json");
    // This link leads out of the folder to a device.
    ASSERT_EQ(::symlink("/dev/zero", (root / "zero.bin").c_str()), 0);

    LogCapture log;
    FileSystemLoader folder(root.native());
    // call_beside_fifo's result is checked for a value, and the assertion message says an empty
    // result means the call waited on the FIFO.
    auto metas = call_beside_fifo(fifo_meta, [&] { return folder.load_metas(); });
    ASSERT_TRUE(metas.has_value()) << "the listing waited on a FIFO";
    ASSERT_EQ(metas->size(), 1u);
    EXPECT_EQ(left_out_below(folder.left_out_metas(), root.native()),
              (std::vector<std::pair<std::string, std::string>>{{"fifo.meta.toml", "it is a FIFO, not a regular file"}}));
    EXPECT_NE(log.text().find("warning left out the meta file `" + fifo_meta + "`: it is a FIFO, not a regular file"),
              std::string::npos)
        << log.text();

    auto reader = folder.binary_reader();
    struct Case {
        std::string path;
        std::string message;
        bool missing;
    };
    const Case cases[] = {
        {fifo_png, "it is a FIFO, not a regular file", false},
        {(root / "hero.json").native(), "Is a directory (os error 21)", false},
        {(root / "hero.txt").native(), "No such file or directory (os error 2)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The outer result is from call_beside_fifo and the inner one is the reader's own.
        auto read = call_beside_fifo(fifo_png, [&] { return reader->read(c.path); });
        ASSERT_TRUE(read.has_value()) << "the read waited on a FIFO";
        ASSERT_FALSE(read->has_value());
        EXPECT_EQ(read->error().message(), c.message);
        // Only the file that does not exist counts as missing; a FIFO or a folder does not.
        EXPECT_EQ(is_missing_file(read->error()), c.missing);
    }
    // A link to a device leads outside the asset folder; it is refused before it is opened.
    const std::string zero = (root / "zero.bin").native();
    // A link is checked against the folder before it is opened, so the device is never read.
    EXPECT_EQ(reader->read(zero).error().message(), "`" + zero + "` lies outside the asset folder");

    // An archive that is a FIFO is refused as well, and a missing entry counts as missing.
    const std::string fifo_zip = make_fifo(dir.path("assets.zip"));
    auto zip = call_beside_fifo(fifo_zip, [&] { return ZipFileLoader::open(fifo_zip); });
    ASSERT_TRUE(zip.has_value()) << "opening the archive waited on a FIFO";
    ASSERT_FALSE(zip->has_value());
    // The chain gives the archive context first, then what kind of file it is.
    EXPECT_EQ(zip->error().chain(),
              (std::vector<std::string>{"failed to open archive `" + fifo_zip + "`", "it is a FIFO, not a regular file"}));
    auto archive = ZipFileLoader::open(dir.write("real.zip", zip_of_tree(kTree)));
    ASSERT_TRUE(archive.has_value());
    auto entry = archive->binary_reader()->read("nope.png");
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error().message(), "entry \"nope.png\" not found in archive");
    // A missing entry in an archive counts as missing, just like a missing file in a folder.
    EXPECT_TRUE(is_missing_file(entry.error()));
}

TEST(AssetSources, HeadlessSourceHasNoFiles) {
    HeadlessLoader headless;
    // A headless database has an empty root, lists no meta files and refuses every read.
    AssetDatabase db = headless.create_database(kStartupLoadFlags);
    EXPECT_EQ(db.root(), "");
    EXPECT_TRUE(headless.load_metas().empty());
    EXPECT_EQ(headless.load_meta_path_data(MetaPath::make("a.meta.toml").value()).error().message(),
              "HeadlessLoader cannot load meta_path_data");
    EXPECT_EQ(headless.binary_reader()->read("a.png").error().message(), "HeadlessLoader cannot load any files!");
}

TEST(ZipArchive, ReadsEntriesByNameWithBackslashesAsSeparators) {
    ZipBuilder zip;
    zip.add("sprites/", "");
    zip.add("sprites/hero.png", "first");
    // A second entry with the same name is kept as a separate entry, and reads by that name give
    // its content.
    zip.add("sprites/hero.png", "second", true);
    zip.add("empty.txt", "", true);
    auto archive = ZipArchiveData::from_bytes(zip.build());
    ASSERT_TRUE(archive.has_value()) << archive.error().render();
    const ZipArchiveData& a = **archive;
    // Three entries: two named sprites/hero.png and empty.txt; the folder record is not counted.
    ASSERT_EQ(a.entries().size(), 3u);  // the directory is not an entry
    EXPECT_EQ(a.entries()[0].compression.text(), "Stored");
    EXPECT_EQ(a.entries()[1].compression.text(), "Deflated");
    // A backslash reads as a separator.
    EXPECT_EQ(bytes_of("second"), a.read("sprites\\hero.png").value());
    EXPECT_EQ(a.read("empty.txt").value(), Bytes{});
    // Names are matched with case, and a folder name is not an entry.
    EXPECT_EQ(a.read("Sprites/hero.png").error().message(), "entry \"Sprites/hero.png\" not found in archive");
    EXPECT_EQ(a.read("sprites/").error().message(), "entry \"sprites/\" not found in archive");
}

TEST(ZipArchive, FolderListingsMatchWholeComponents) {
    ZipBuilder zip;
    for (const char* name : {"sprites/a.png", "sprites2/b.png", "sprites/sub/c.png", "spritesheet.png", "top.png"})
        zip.add(name, "x");
    auto archive = ZipArchiveData::from_bytes(zip.build());
    ASSERT_TRUE(archive.has_value());
    auto names = [&](std::string_view folder) {
        std::vector<std::string> out;
        for (const ZipEntry* e : (*archive)->entries_below(folder)) out.push_back(e->name);
        return out;
    };
    // Folders match whole path components, so "sprites" leaves out sprites2 and spritesheet.png. A
    // trailing slash changes nothing, a backslash is a separator, and an empty folder gives all
    // five.
    EXPECT_EQ(names("sprites"), (std::vector<std::string>{"sprites/a.png", "sprites/sub/c.png"}));
    EXPECT_EQ(names("sprites/"), names("sprites"));
    EXPECT_EQ(names("sprites\\sub"), (std::vector<std::string>{"sprites/sub/c.png"}));
    EXPECT_EQ(names("").size(), 5u);
}

TEST(ZipArchive, EntryReadsCheckBoundsMethodLengthAndChecksum) {
    std::vector<std::uint8_t> archive(100, 'a');
    // The data starts at 90 and is 10 bytes, so 90 + 10 = 100 ends exactly at the archive's end.
    // The CRC is computed over the first ten 'a's, which match the bytes at 90.
    ZipEntry entry{"x", 90, 10, 10, {}, static_cast<std::uint32_t>(crc32(0, archive.data(), 10)), false};
    EXPECT_TRUE(ZipArchiveData::read_entry_from(archive, entry, "a.zip").has_value());
    entry.data_start = 91;
    // Starting at 91 gives 91 + 10 = 101, past the end of 100.
    EXPECT_EQ(ZipArchiveData::read_entry_from(archive, entry, "a.zip").error().message(),
              "entry `x` data extends past archive end (101 > 100)");
    entry.data_start = UINT64_MAX - 5;
    // Near UINT64_MAX, start plus size would wrap around, and that is reported as overflow rather
    // than as a bounds error.
    EXPECT_EQ(ZipArchiveData::read_entry_from(archive, entry, "a.zip").error().message(), "entry `x` size overflow");

    const struct {
        ZipSpec spec;
        const char* message;
    } cases[] = {
        {ZipSpec("m.bin", bytes_of("abc")).with_method(12),
         "entry `m.bin` uses unsupported compression method Unsupported(12)"},
        {ZipSpec("c.bin", bytes_of("abc")).with_crc(0x1234), "entry `c.bin` fails its CRC-32 check (352441c2 != 00001234)"},
        {ZipSpec("s.bin", bytes_of("abc")).with_size(5), "entry `s.bin` holds 3 bytes, not its declared 5"},
        {ZipSpec("d.bin", bytes_of("abcabcabc"), true).with_size(20), "entry `d.bin` holds 9 bytes, not its declared 20"},
        {ZipSpec("b.bin", std::vector<std::uint8_t>(100000, 0), true).with_size(1000),
         "entry `b.bin` inflates past its declared size of 1000 bytes"},
        {ZipSpec("g.bin", bytes_of("abc"), true).with_raw({0xff, 0xff, 0xff}), "entry `g.bin`: corrupt deflate stream"},
        {ZipSpec("t.bin", std::vector<std::uint8_t>(5000, 7), true).with_raw({0x62, 0x60}),
         "entry `t.bin` deflate stream is truncated"},
    };
    for (const auto& c : cases) {
        ZipBuilder zip;
        zip.add(c.spec);
        auto a = ZipArchiveData::from_bytes(zip.build());
        ASSERT_TRUE(a.has_value()) << c.spec.name << ": " << a.error().render();
        auto r = (*a)->read(c.spec.name);
        ASSERT_FALSE(r.has_value()) << c.spec.name;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(ZipArchive, HostileArchivesFailToOpen) {
    ZipBuilder good;
    good.add("a.txt", "hello hello hello", true);
    good.add("b.txt", "world");
    const std::vector<std::uint8_t> valid = good.build();
    ASSERT_TRUE(ZipArchiveData::from_bytes(valid).has_value());

    auto open_error = [](std::vector<std::uint8_t> bytes) -> std::vector<std::string> {
        auto r = ZipArchiveData::from_bytes(std::move(bytes));
        if (r) return {"<opened>"};
        return r.error().chain();
    };
    // Truncated anywhere: the end record or the directory is gone.
    for (std::size_t cut : {std::size_t{1}, std::size_t{22}, valid.size() / 2, valid.size() - 1}) {
        // Cutting 1 or 22 bytes, half the archive, or all but one byte each fails, with the same
        // outer context first in the chain.
        auto chain = open_error(std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<long>(valid.size() - cut)));
        EXPECT_EQ(chain.front(), "failed to reopen zip archive over mmap") << cut;
    }
    // Empty input, and text starting with "PK" but lacking an end record, each give their own
    // innermost cause.
    EXPECT_EQ(open_error({}).back(), "file is too short to be a zip archive");
    EXPECT_EQ(open_error(bytes_of("PK this is no archive, just text that is long enough")).back(),
              "end of central directory not found");

    // These are names with parent steps, absolute names, drive letters and backslash parent steps.
    // Each is refused at index 1, because ok.txt at index 0 is valid.
    for (const char* name : {"../evil.txt", "a/../../evil.txt", "/etc/passwd", "C:/x.txt", "a\\..\\..\\b"}) {
        ZipBuilder zip;
        zip.add("ok.txt", "ok");
        zip.add(name, "x");
        auto chain = open_error(zip.build());
        EXPECT_EQ(chain, (std::vector<std::string>{"failed to read entry index 1",
                                                   std::string("entry name ") + debug_quoted(name) + " leaves the archive"}))
            << name;
    }

    // Two directory records of one local header: the classic way to multiply an archive.
    ZipBuilder overlap;
    overlap.add("a.txt", "hello hello hello", true);
    // The second directory record points at the first entry's local header, at offset 0.
    overlap.add(ZipSpec("b.txt", bytes_of("hello hello hello"), true).with_local_offset(0));
    EXPECT_EQ(open_error(overlap.build()),
              (std::vector<std::string>{"failed to read entry index 1", "entry overlaps entry index 0 in the archive"}));

    ZipBuilder bad_local;
    // An offset of 5000 lies beyond this small archive.
    bad_local.add(ZipSpec("a.txt", bytes_of("x")).with_local_offset(5000));
    EXPECT_EQ(open_error(bad_local.build()).back(), "local header of entry `a.txt` is missing");

    std::vector<std::uint8_t> non_utf8 = valid;
    // The name as the central directory records it: its last occurrence.
    const auto at = std::find_end(non_utf8.begin(), non_utf8.end(), std::begin("b.txt"), std::begin("b.txt") + 5);
    *at = 0xff;
    EXPECT_EQ(open_error(non_utf8).back(), "entry name is not valid UTF-8");
}

TEST(ZipArchive, OpeningFilesAndSharedReaders) {
    TempDir dir;
    auto missing = ZipFileLoader::open((dir.path() / "none.zip").native());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().chain(), (std::vector<std::string>{"failed to open archive `" + (dir.path() / "none.zip").native() + "`",
                                                                 "No such file or directory (os error 2)"}));
    // A file that is no archive is named with the reader's cause.
    const std::string text = dir.text("text.zip", "PK this is no archive, just text that is long enough");
    auto not_zip = ZipFileLoader::open(text);
    ASSERT_FALSE(not_zip.has_value());
    // A file that opens but is no archive gets the reopen context naming the file, then the
    // reader's cause.
    EXPECT_EQ(not_zip.error().chain(), (std::vector<std::string>{"failed to reopen zip archive over mmap `" + text + "`",
                                                                 "end of central directory not found"}));
    ZipBuilder zip;
    zip.add("hero.png", "pixels", true);
    auto loader = ZipFileLoader::open(dir.write("a.zip", zip.build()));
    ASSERT_TRUE(loader.has_value());
    std::unique_ptr<BinaryReader> reader = loader->binary_reader();
    // The reader's dynamic type is ZipBinaryReader, which the static_cast below relies on.
    EXPECT_EQ(reader->type_id(), typeid(ZipBinaryReader));
    // The reader keeps the archive alive after its loader is gone.
    loader = ZipFileLoader::open(dir.write("b.zip", ZipBuilder{}.build()));
    EXPECT_EQ(reader->read("hero.png").value(), bytes_of("pixels"));
    EXPECT_NE(static_cast<ZipBinaryReader&>(*reader).archive().size(), 0u);
}
