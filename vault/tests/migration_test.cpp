#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "anvil/util/rooted_folder.hpp"
#include "vault/log.hpp"
#include "vault/migration.hpp"
#include "vault/testing/faulty_file_system.hpp"
#include "vault/tests/test_support.hpp"

namespace vault {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::FsOp;
using testing::write_bytes;
using testing::write_text;
using testing::decode_file;
using testing::temporaries;

// A save folder of the older layout with valid contents.
void write_save(const fs::path& folder, const std::string& player = "{\"name\":\"Wren\"}") {
    write_text(folder / "player.json", player);
    write_text(folder / "checksums.json", "{\"player\":" + std::to_string(player.size()) + "}");
    write_bytes(folder / "farm.bin", {1, 2, 3, 4});
    write_bytes(folder / "game_stats.bin", testing::zlib_compress(testing::bytes_of("{\"days\":12}")));
}

// The expected JSON text, with R standing for the root.
std::string golden(std::string text, const fs::path& root) {
    for (size_t at = text.find("R/"); at != std::string::npos; at = text.find("R/", at + root.native().size()))
        text.replace(at, 1, root.native());
    return text;
}

TEST(Migration, PacksEverySaveAndRemovesWhatItPacked) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_save(root / "game-3/autosave");
    write_save(root / "game-3/manual-beach", "{\"name\":\"Beach\"}");

    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "game-3"));
    EXPECT_EQ(temporaries(root), std::vector<std::string>{});

    const auto autosave = decode_file(root / "game-3-autosave.sav");
    ASSERT_TRUE(autosave);
    EXPECT_TRUE(autosave->valid_tag);
    EXPECT_EQ(autosave->text_files,
              (Vault::TextFiles{{"game_stats", "{\"days\":12}"}, {"player", "{\"name\":\"Wren\"}"}}));
    EXPECT_EQ(autosave->checksums, (Vault::Checksums{{"player", 15}}));
    EXPECT_EQ(autosave->farm, (std::vector<uint8_t>{1, 2, 3, 4}));
    const auto beach = decode_file(root / "game-3-beach.sav");
    ASSERT_TRUE(beach);
    EXPECT_EQ(beach->text_files.at("player"), "{\"name\":\"Beach\"}");

    // Nothing is left to do the second time.
    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
}

TEST(Migration, AFolderThatCannotBePackedIsMarkedAndKept) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_save(root / "game-1/autosave");
    write_text(root / "game-1/manual-x/player.json", "{}");  // no farm.bin

    const auto records = assemble_vaults(root.native(), testing::whole_file_system());
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, golden(R"([{"PackDirFailure":{"save_file":"R/game-1/manual-x","reason":"No farm.bin found!"}}])", root));
    EXPECT_TRUE(fs::exists(root / "game-1-autosave.sav"));
    EXPECT_FALSE(fs::exists(root / "game-1-x.sav"));
    const std::string marker = testing::read_text(root / "game-1/manual-x/is_corrupt.txt");
    EXPECT_EQ(marker.size(), 179u);
    EXPECT_EQ(marker, kCorruptMarker);
    EXPECT_TRUE(fs::exists(root / "game-1/manual-x/player.json"));

    // The next run reports it again but leaves the marker as it is.
    write_text(root / "game-1/manual-x/is_corrupt.txt", "mine");
    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), records);
    EXPECT_EQ(testing::read_text(root / "game-1/manual-x/is_corrupt.txt"), "mine");
}

TEST(Migration, SaveFolderNames) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    for (const char* save : {"manual-a-b", "manual-", "autosave.old", "manual", "manualfoo", "Autosave", "manua-l"})
        write_save(root / "game-7" / save);
    write_save(root / "Game-8/autosave");    // not a game folder
    write_save(root / "game-9.x/autosave");  // game stem "game-9"
    write_text(root / "game-10", "a file, not a folder");

    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
    for (const char* made : {"game-7-a-b.sav", "game-7-.sav", "game-7-autosave.sav", "game-9-autosave.sav"})
        EXPECT_TRUE(decode_file(root / made)) << made;
    for (const char* kept : {"game-7/manual", "game-7/manualfoo", "game-7/Autosave", "game-7/manua-l", "Game-8/autosave"}) {
        EXPECT_TRUE(fs::exists(root / kept / "farm.bin")) << kept;
        EXPECT_FALSE(fs::exists(root / kept / "is_corrupt.txt")) << kept;
    }
    EXPECT_FALSE(fs::exists(root / "game-7/manual-a-b"));
    EXPECT_FALSE(fs::exists(root / "game-9.x"));
    EXPECT_TRUE(fs::exists(root / "game-10"));
}

TEST(Migration, GameFolderWithOtherContentsStays) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_save(root / "game-2/autosave");
    fs::create_directories(root / "game-2/backups");
    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
    EXPECT_TRUE(fs::exists(root / "game-2-autosave.sav"));
    EXPECT_TRUE(fs::exists(root / "game-2/backups"));
    EXPECT_FALSE(fs::exists(root / "game-2/autosave"));
}

TEST(Migration, MissingRoot) {
    testing::TempDir dir;
    EXPECT_EQ(assemble_vaults((dir.path() / "nowhere").native(), testing::whole_file_system()), R"(["FailedToReadGameDirectories"])");
    EXPECT_EQ(assemble_vaults((dir.path()).native(), testing::whole_file_system()), std::nullopt);  // a root without game folders
}

TEST(Migration, ExistingTargetWins) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_text(root / "game-4-autosave.sav", "already here");
    write_save(root / "game-4/autosave");
    fs::create_directories(root / "game-4/manual-empty");
    write_text(root / "game-4-empty.sav", "also here");

    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
    EXPECT_EQ(testing::read_text(root / "game-4-autosave.sav"), "already here");
    EXPECT_TRUE(fs::exists(root / "game-4/autosave/farm.bin"));  // not empty: stays, unmarked
    EXPECT_FALSE(fs::exists(root / "game-4/autosave/is_corrupt.txt"));
    EXPECT_FALSE(fs::exists(root / "game-4/manual-empty"));    // empty: removed
    EXPECT_TRUE(fs::exists(root / "game-4"));
}

TEST(Migration, PackerTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        std::string reason;  // empty: packs
    };
    const std::string farm = "\x01\x02";
    const std::string stats = [] {
        const auto z = testing::zlib_compress(testing::bytes_of("stats"));
        return std::string(z.begin(), z.end());
    }();
    const std::vector<Case> cases = {
        {"no farm, broken checksums", {{"checksums.json", "{"}}, "No farm.bin found!"},
        {"negative checksum", {{"farm.bin", farm}, {"checksums.json", R"({"a":-1})"}},
         "invalid value: integer `-1`, expected u64"},
        {"string checksum", {{"farm.bin", farm}, {"checksums.json", R"({"a":"3"})"}},
         "invalid type: string \"3\", expected u64"},
        {"float checksum", {{"farm.bin", farm}, {"checksums.json", R"({"a":1.5})"}},
         "invalid type: floating point `1.5`, expected u64"},
        {"checksums not an object", {{"farm.bin", farm}, {"checksums.json", "[1]"}},
         "invalid type: sequence, expected a map"},
        {"checksums not JSON", {{"farm.bin", farm}, {"checksums.json", "{\"a\" 1}"}},
         "expected `:` at line 1 column 6"},
        {"text not UTF-8", {{"farm.bin", farm}, {"bad.json", "\xFF"}}, "stream did not contain valid UTF-8"},
        {"game stats not zlib", {{"farm.bin", farm}, {"game_stats.bin", "plain"}}, "corrupt deflate stream"},
        {"game stats cut short", {{"farm.bin", farm}, {"game_stats.bin", stats.substr(0, stats.size() - 5)}},
         "unexpected end of the deflate stream"},
        {"names that are not text files", {{"farm.bin", farm}, {"checksums.json", R"({"ghost":18446744073709551615})"}}, ""},
        {"ignored files", {{"farm.bin", farm}, {"notes.txt", "\xFF"}, {"other.bin", "x"}, {".json", "\xFF"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        for (const auto& [file, content] : c.files) write_text(dir.path() / "save" / file, content);
        const auto packed = Vault::from_dir(dir.path() / "save", true, testing::whole_file_system());
        if (c.reason.empty()) {
            ASSERT_TRUE(packed) << packed.error().message;
            EXPECT_TRUE(packed->valid_tag);
            EXPECT_EQ(packed->farm, testing::bytes_of(farm));
        } else {
            ASSERT_FALSE(packed);
            EXPECT_EQ(packed.error().message, c.reason);
        }
    }

    testing::TempDir dir;
    const auto file = dir / "plain";
    write_text(file, "x");
    EXPECT_EQ(Vault::from_dir(file, true, testing::whole_file_system()).error().message, "`" + file + "` is not a directory, so cannot be packed!");
}

TEST(Migration, PackedVaultKeepsChecksumsAsFoundAndTheLastGameStats) {
    testing::TempDir dir;
    const fs::path save = dir.path() / "save";
    write_bytes(save / "farm.bin", {});
    write_text(save / "player.json", "abc");
    write_text(save / "checksums.json", R"({"player":99,"ghost":1})");
    write_bytes(save / "game_stats.bin", testing::zlib_compress(testing::bytes_of("from bin")));
    write_text(save / "game_stats.json", "from json");
    const auto packed = Vault::from_dir(save, true, testing::whole_file_system());
    ASSERT_TRUE(packed);
    EXPECT_TRUE(packed->valid_tag);  // whatever the checksums say
    EXPECT_FALSE(packed->checksums_match());
    EXPECT_EQ(packed->checksums, (Vault::Checksums{{"ghost", 1}, {"player", 99}}));
    // Listed in name order, game_stats.json comes after game_stats.bin.
    EXPECT_EQ(packed->text_files.at("game_stats"), "from json");
    EXPECT_FALSE(packed->text_files.contains("checksums"));
    EXPECT_FALSE(Vault::from_dir(save, false, testing::whole_file_system())->valid_tag);
}

TEST(Migration, LinksAreNeitherGameNorSaveFoldersNorSaveFiles) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    write_save(outside / "game-5/autosave");
    write_save(outside / "loose");
    write_text(outside / "secret/keep.json", "{}");
    fs::create_directories(root);
    fs::create_directory_symlink(outside / "game-5", root / "game-5");
    write_save(root / "game-6/manual-real");
    fs::create_directory_symlink(outside / "loose", root / "game-6/autosave");
    fs::create_directory_symlink(outside / "secret", root / "game-6/manual-real/linked");
    write_text(root / "game-7/manual-x/player.json", "{}");
    fs::create_symlink(outside / "loose/farm.bin", root / "game-7/manual-x/farm.bin");

    const auto records = assemble_vaults(root.native(), testing::whole_file_system());
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, golden(R"([{"PackDirFailure":{"save_file":"R/game-7/manual-x","reason":"No farm.bin found!"}}])", root));
    EXPECT_FALSE(fs::exists(root / "game-5-autosave.sav"));
    EXPECT_FALSE(fs::exists(root / "game-6-autosave.sav"));
    EXPECT_TRUE(fs::exists(root / "game-6-real.sav"));
    // The packed folder went, its link with it, but nothing behind any link.
    EXPECT_FALSE(fs::exists(root / "game-6/manual-real"));
    EXPECT_TRUE(fs::exists(outside / "secret/keep.json"));
    EXPECT_TRUE(fs::exists(outside / "game-5/autosave/farm.bin"));
    EXPECT_TRUE(fs::exists(outside / "loose/farm.bin"));
    EXPECT_FALSE(fs::exists(outside / "loose/is_corrupt.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "game-6/autosave"));
}

// Links put beforehand where the migration writes (names its temporary might take, the marker of a
// save that fails) are passed over or replaced, never written through.
TEST(Migration, LinksWhereItWritesChangeNothingOutside) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    write_text(outside / "held", "outside");
    write_save(root / "game-1/autosave");
    write_text(root / "game-1/manual-broken/player.json", "{}");
    fs::create_hard_link(outside / "held", root / "game-1-autosave.sav.tmp");
    const std::string pid = std::to_string(::getpid());
    for (int n = 0; n < 8; ++n)
        fs::create_hard_link(outside / "held", root / ("game-1-autosave.sav.tmp-" + pid + "-" + std::to_string(n)));
    const auto links = fs::hard_link_count(outside / "held");
    fs::create_symlink(outside / "marker", root / "game-1/manual-broken/is_corrupt.txt");

    const auto records = assemble_vaults(root.native(), testing::whole_file_system());
    ASSERT_TRUE(records);
    EXPECT_EQ(*records,
              golden(R"([{"PackDirFailure":{"save_file":"R/game-1/manual-broken","reason":"No farm.bin found!"}}])", root));
    EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
    EXPECT_EQ(testing::read_text(outside / "held"), "outside");
    EXPECT_EQ(fs::hard_link_count(outside / "held"), links);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "marker")));
    EXPECT_EQ(testing::read_text(root / "game-1/manual-broken/is_corrupt.txt"), std::string(kCorruptMarker));
}

TEST(Migration, RecordsAreCompactJsonWithEscapes) {
    using Kind = VaultAssembleError::Kind;
    const std::vector<VaultAssembleError> records = {
        {Kind::FailedToReadGameDirectories, {}, {}, {}},
        {Kind::FailedToReadSaveDirectory, "R/game-\"q\"", {}, {}},
        {Kind::PackDirFailure, {}, "R/game-1/manual-a\\b", "No farm.bin found!"},
        {Kind::EncodeVaultErr, {}, "R/game-1/autosave", "tab\there"},
        {Kind::WriteVault, {}, "R/game-\xFF/autosave", "No space left on device"},
    };
    EXPECT_EQ(records_to_json(records),
              R"(["FailedToReadGameDirectories",)"
              R"({"FailedToReadSaveDirectory":{"game_file":"R/game-\"q\""}},)"
              R"({"PackDirFailure":{"save_file":"R/game-1/manual-a\\b","reason":"No farm.bin found!"}},)"
              R"({"EncodeVaultErr":{"save_file":"R/game-1/autosave","reason":"tab\there"}},)"
              "{\"WriteVault\":{\"save_file\":\"R/game-\xEF\xBF\xBD/autosave\",\"reason\":\"No space left on device\"}}]");
}

TEST(Migration, FailedWritesLeaveNoVaultFile) {
    for (FsOp op : {FsOp::WriteFile, FsOp::Sync, FsOp::Rename}) {
        SCOPED_TRACE(testing::op_name(op));
        testing::TempDir dir;
        const fs::path root = dir.path();
        write_save(root / "game-1/autosave");
        FaultyFileSystem fs;
        fs.fail(op, 1, std::errc::no_space_on_device);
        const auto records = assemble_vaults(root.native(), fs);
        ASSERT_TRUE(records);
        EXPECT_EQ(*records, golden(R"([{"WriteVault":{"save_file":"R/game-1/autosave","reason":"No space left on device"}}])", root));
        EXPECT_FALSE(fs::exists(root / "game-1-autosave.sav"));
        EXPECT_EQ(temporaries(root), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(root / "game-1/autosave/farm.bin"));
        EXPECT_TRUE(fs::exists(root / "game-1/autosave/is_corrupt.txt"));

        // The next run packs it.
        EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
        EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
        EXPECT_FALSE(fs::exists(root / "game-1"));
    }
}

// The migration found the save folder game-1/autosave busy: its one record gives `reason`, and the
// folder is as it was: no vault file or temporary for it, its files kept, and no marker.
void expect_found_busy(const std::optional<std::string>& records, const fs::path& root, const std::string& reason) {
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, golden(R"([{"WriteVault":{"save_file":"R/game-1/autosave","reason":")" + reason + "\"}}]", root));
    EXPECT_FALSE(fs::exists(root / "game-1-autosave.sav"));
    EXPECT_EQ(temporaries(root), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(root / "game-1/autosave/farm.bin"));
    EXPECT_FALSE(fs::exists(root / "game-1/autosave/is_corrupt.txt"));
}

// The root holds vaults the game saves, so the migration works on a save folder under the same
// lock a save there takes, from its look for the vault file to the folder's removal. It waits for
// that lock longer than a save does; a lock another process holds for longer still makes no
// attempt: the folder is busy, not corrupt, so it keeps its files and gets no marker, the record
// says why, and the next run packs it.
TEST(Migration, AFolderWhoseRootStaysLockedIsLeftAsItWasUnmarked) {
    EXPECT_GT(kDefaultMigrationLockWait, kDefaultLockWait);
    EXPECT_GT(kDefaultMigrationLockWait, kStaleLockFileAge);
    for (const bool flock_refused : {false, true}) {
        SCOPED_TRACE(flock_refused ? "a lock file" : "flock");
        testing::TempDir dir;
        const fs::path root = dir.path();
        write_save(root / "game-1/autosave");
        auto rooted = anvil::util::RootedFolder::open(root.native());
        ASSERT_TRUE(rooted);
        const auto below =
            file_system_below(*rooted, {.save = std::chrono::milliseconds(20), .migration = std::chrono::milliseconds(20)});
        FaultyFileSystem fs(*below);
        if (flock_refused) fs.fail_always(FsOp::Lock, std::errc::no_lock_available);
        {
            auto holder = below->open_folder(root, FolderMode::Reach);
            ASSERT_TRUE(holder);
            ASSERT_TRUE(flock_refused ? (*holder)->lock_with_file(LockFor::Save) : (*holder)->lock(LockFor::Save));
            expect_found_busy(assemble_vaults(root.native(), fs), root,
                              "another process held the save root's lock for longer than the migration waits "
                              "(another copy of the game migrating or saving the same saves?)");
        }
        EXPECT_EQ(assemble_vaults(root.native(), fs), std::nullopt);
        EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
        EXPECT_FALSE(fs::exists(root / ".save.lock"));
    }
}

// The migration's temporary goes over T only while its name still holds it, and is removed only
// then: a file another process put under that name meanwhile is neither renamed into place nor
// removed, and the folder stays to be packed by the next run.
TEST(Migration, ATemporaryWhoseNameAnotherFileTookIsLeftToIt) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "root";
    write_save(root / "game-1/autosave");
    size_t rename_step = 0;
    {
        // The same migration once through, to find its rename among its steps.
        const fs::path dry = dir.path() / "dry";
        write_save(dry / "game-1/autosave");
        FaultyFileSystem counter;
        ASSERT_EQ(assemble_vaults(dry.native(), counter), std::nullopt);
        const auto steps = counter.trace(dry);
        const auto at = std::find_if(steps.begin(), steps.end(), [](const std::string& s) { return s.starts_with("rename"); });
        ASSERT_NE(at, steps.end());
        rename_step = static_cast<size_t>(at - steps.begin()) + 1;
    }
    FaultyFileSystem fs;
    fs.before_step(rename_step, [&] {
        const auto names = temporaries(root);
        ASSERT_EQ(names.size(), 1u);
        fs::remove(root / names[0]);
        write_text(root / names[0], "another's");
    });
    const auto records = assemble_vaults(root.native(), fs);
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, golden(R"([{"WriteVault":{"save_file":"R/game-1/autosave","reason":"another file took the )"
                               R"(new file's name before it was renamed into place"}}])",
                               root));
    EXPECT_FALSE(fs::exists(root / "game-1-autosave.sav"));
    const auto names = temporaries(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(testing::read_text(root / names[0]), "another's");
    EXPECT_TRUE(fs::exists(root / "game-1/autosave/farm.bin"));
}

// A save folder of eight files, as the old game wrote a full save.
void write_full_save(const fs::path& folder) {
    write_save(folder);
    for (int n = 1; n <= 5; ++n) write_text(folder / ("t" + std::to_string(n) + ".json"), std::string(2000, char('0' + n)));
}

bool is_full_vault(const fs::path& file) {
    const auto vault = decode_file(file);
    return vault && vault->text_files.size() == 7 && vault->text_files.contains("quests") == false &&
           vault->text_files.contains("t5") && vault->text_files.contains("player") && vault->farm.size() == 4;
}

// Two copies of the game migrating one root at the same moment. While the first works on the save
// folder, holding the root's lock, the second reaches that folder: it waits for the lock, then
// finds the vault file and packs nothing again (it never lists the save folder), so the folder
// the first is removing never becomes a smaller vault over the first one's. The first writes the
// vault file only after the second is at its lock, so the second finding it shows that it waited.
TEST(Migration, ASecondGameWaitsForTheFirstAndThenFindsTheVaultFile) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_full_save(root / "game-1/manual-1");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t second = -1;
    FaultyFileSystem first;
    // The first game's steps: list the root, list game-1, open the root, lock it, then look for
    // the vault file: the second game starts right there.
    first.before_step(5, [&] {
        second = ::fork();
        if (second != 0) {
            char byte;
            EXPECT_EQ(::read(ready[0], &byte, 1), 1);  // the second game is at its lock
            return;
        }
        ::alarm(60);  // never outlives a test that stopped short
        // A copy of the game of its own: none of the first one's open folders, whose locks a
        // forked copy would share.
        ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0u, 0);
        auto own_root = anvil::util::RootedFolder::open(root.native());
        if (!own_root) ::_exit(11);
        const auto below = file_system_below(*own_root);
        FaultyFileSystem fs(*below);
        fs.before_step(4, [&] {
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(10);
        });
        const auto records = assemble_vaults(root.native(), fs);
        if (records) ::_exit(1);
        if (fs.trace(root).size() < 4 || fs.trace(root)[3] != "lock .") ::_exit(3);
        for (const std::string& step : fs.trace(root))
            if (step.starts_with("list game-1/manual-1") || step.starts_with("write_file")) ::_exit(2);
        ::_exit(0);
    });
    EXPECT_EQ(assemble_vaults(root.native(), first), std::nullopt);
    ASSERT_GT(second, 0);
    ASSERT_GE(first.trace(root).size(), 5u);
    EXPECT_EQ(first.trace(root)[3], "lock .");
    EXPECT_EQ(first.trace(root)[4], "exists game-1-1.sav");
    int status;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(is_full_vault(root / "game-1-1.sav"));
    EXPECT_FALSE(fs::exists(root / "game-1"));
    EXPECT_EQ(temporaries(root), std::vector<std::string>{});
}

// The same race run freely: two processes start the migration of many full save folders at once,
// round after round. Every vault holds every file of its folder, and neither reports a failure,
// also not for a game folder that the other one emptied and removed before this one listed it.
TEST(Migration, TwoGamesMigratingTogetherLoseNoFile) {
    constexpr int kGames = 3;
    constexpr int kFolders = 8;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::TempDir dir;
        const fs::path root = dir.path();
        for (int g = 1; g <= kGames; ++g)
            for (int n = 0; n < kFolders; ++n)
                write_full_save(root / ("game-" + std::to_string(g)) / ("manual-" + std::to_string(n)));

        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t games[2];
        for (pid_t& game : games) {
            game = ::fork();
            ASSERT_GE(game, 0);
            if (game == 0) {
                ::alarm(60);
                ::close(go[1]);
                char byte;
                (void)::read(go[0], &byte, 1);  // returns when the test closes its end: both start together
                ::_exit(assemble_vaults(root.native(), testing::whole_file_system()) ? 1 : 0);
            }
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t game : games) {
            int status;
            ASSERT_EQ(::waitpid(game, &status, 0), game);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int g = 1; g <= kGames; ++g) {
            const std::string game = "game-" + std::to_string(g);
            for (int n = 0; n < kFolders; ++n)
                EXPECT_TRUE(is_full_vault(root / (game + "-" + std::to_string(n) + ".sav"))) << game << " " << n;
            EXPECT_FALSE(fs::exists(root / game));
        }
    }
}

// The machine stops after any number of steps and loses unsynced data; a later run must still
// end with a complete vault file and no save lost.
TEST(Migration, AStopAnywhereNeverLeavesAHalfVaultThatCountsAsMigrated) {
    size_t steps = 0;
    {
        testing::TempDir dir;
        write_save(dir.path() / "game-1/autosave");
        FaultyFileSystem counter;
        EXPECT_EQ(assemble_vaults(dir.path().native(), counter), std::nullopt);
        steps = counter.changing_steps();
    }
    ASSERT_GE(steps, 5u);
    for (size_t stop = 0; stop <= steps; ++stop) {
        SCOPED_TRACE("stopped after " + std::to_string(stop) + " steps");
        testing::TempDir dir;
        const fs::path root = dir.path();
        write_save(root / "game-1/autosave");
        {
            FaultyFileSystem fs;
            fs.stop_after(stop);
            (void)assemble_vaults(root.native(), fs);
            fs.lose_unsynced_data();
        }
        const bool folder_left = fs::exists(root / "game-1/autosave/farm.bin");
        if (fs::exists(root / "game-1-autosave.sav")) EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
        else EXPECT_TRUE(folder_left);
        // A stop between the temporary's write and its rename left the temporary: the next run
        // removes it as it writes the vault file.
        EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
        const auto vault = decode_file(root / "game-1-autosave.sav");
        ASSERT_TRUE(vault);
        EXPECT_EQ(vault->farm, (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(temporaries(root), std::vector<std::string>{});
    }
}

TEST(Migration, UnreadableFolders) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_save(root / "game-1/autosave");
    write_save(root / "game-2/autosave");
    FaultyFileSystem fs;
    fs.fail(FsOp::List, 2, std::errc::permission_denied);  // the root is the first listing
    const auto records = assemble_vaults(root.native(), fs);
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, golden(R"([{"FailedToReadSaveDirectory":{"game_file":"R/game-1"}}])", root));
    EXPECT_TRUE(fs::exists(root / "game-1/autosave/farm.bin"));
    EXPECT_TRUE(fs::exists(root / "game-2-autosave.sav"));

    FaultyFileSystem unlistable_save;
    unlistable_save.fail(FsOp::List, 3, std::errc::permission_denied);  // root, game-1, then its save
    EXPECT_EQ(assemble_vaults(root.native(), unlistable_save),
              golden(R"([{"PackDirFailure":{"save_file":"R/game-1/autosave","reason":"Permission denied"}}])", root));

    FaultyFileSystem unlistable_root;
    unlistable_root.fail(FsOp::List, 1, std::errc::permission_denied);
    EXPECT_EQ(assemble_vaults(root.native(), unlistable_root), R"(["FailedToReadGameDirectories"])");
}

// A game folder that is gone when it is listed was packed and removed by another copy of the game
// since the root was listed: it is passed over with no record. One that is there but cannot be
// listed is still a failure to read it.
TEST(Migration, AGameFolderGoneWhenItIsListedIsPassedOver) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& game)> change;
    };
    const std::vector<Case> cases = {
        {"removed", [](const fs::path& game) { fs::remove_all(game); }},
        {"a file in its place",
         [](const fs::path& game) {
             fs::remove_all(game);
             write_text(game, "not a folder");
         }},
        {"a link to nothing in its place",
         [](const fs::path& game) {
             fs::remove_all(game);
             fs::create_symlink(game.parent_path() / "nothing", game);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path root = dir.path() / "root";
        write_save(root / "game-1/autosave");
        write_save(root / "game-2/autosave");
        size_t listing = 0;
        {
            // The same migration once through, to find the listing of game-2 among its steps.
            const fs::path dry = dir.path() / "dry";
            write_save(dry / "game-1/autosave");
            write_save(dry / "game-2/autosave");
            FaultyFileSystem counter;
            ASSERT_EQ(assemble_vaults(dry.native(), counter), std::nullopt);
            const auto steps = counter.trace(dry);
            const auto at = std::find(steps.begin(), steps.end(), "list game-2");
            ASSERT_NE(at, steps.end());
            listing = static_cast<size_t>(at - steps.begin()) + 1;
        }
        FaultyFileSystem fs;
        fs.before_step(listing, [&] { c.change(root / "game-2"); });
        EXPECT_EQ(assemble_vaults(root.native(), fs), std::nullopt);
        EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
        EXPECT_FALSE(fs::exists(root / "game-2-autosave.sav"));
    }
}

// Where flock is refused, a pack that outlasts the lock file's life (a large save on a slow mount)
// loses the lock to another game, which took the lock file for one a stopped game left. The folder
// is as intact as before, so this is a lock not had: the record says so, and the folder gets no
// marker, no vault file is written and no temporary stays. The next run packs it.
TEST(Migration, AFolderWhoseLockWasLostWhileItWasPackedIsLeftAsItWasUnmarked) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_save(root / "game-1/autosave");
    FaultyFileSystem fs;
    fs.fail_always(FsOp::Lock, std::errc::no_lock_available);
    // Right before the temporary of the vault file is written, another game takes the lock file
    // away and makes its own.
    fs.before_call(FsOp::WriteFile, 1, [&] {
        ASSERT_TRUE(fs::remove(root / ".save.lock"));
        write_text(root / ".save.lock", "");
    });
    vault_log().set_level(spdlog::level::off);  // the lock file's use is said once
    const auto records = assemble_vaults(root.native(), fs);
    vault_log().set_level(spdlog::level::info);
    expect_found_busy(records, root,
                      "another process took the save root's lock file away while the migration packed the folder, "
                      "judging it stopped (another copy of the game migrating or saving the same saves?)");

    ASSERT_TRUE(fs::remove(root / ".save.lock"));  // the other game is done
    EXPECT_EQ(assemble_vaults(root.native(), fs), std::nullopt);
    EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
    EXPECT_FALSE(fs::exists(root / "game-1"));
}

// A migration stopped while it wrote a vault file left the file's temporary beside it. The next
// run removes such temporaries of each vault file it writes, of any process, under the root's
// lock: regular files and links of one name, of exactly that pattern (a link goes, never what it
// leads to). The player's own files stay, however like a temporary their names look, and so do
// the temporaries of a vault file it does not write.
TEST(Migration, ARunRemovesTheTemporariesThatStoppedRunsLeftOfTheVaultsItWrites) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "root";
    write_save(root / "game-1/autosave");
    write_save(root / "game-2/autosave");
    write_text(root / "game-2-autosave.sav", "migrated before");
    const std::vector<std::string> left = {"game-1-autosave.sav.tmp-4242-0", "game-1-autosave.sav.tmp-7-12"};
    const std::vector<std::string> kept = {
        "game-1-autosave.sav.tmp-4242-",  "game-1-autosave.sav.tmp-4242-0.part", "game-1-autosave.sav.tmp-a-0",
        "game-1-autosave.sav.stale-1-0",  "game-1-autosave.sav.tmp",            "game-1-autosave.sav.tmp-notes",
        "game-2-autosave.sav.tmp-4242-0",  // its vault file is not written: it is not ours to judge
    };
    for (const auto& name : left) write_text(root / name, "a vault cut short");
    for (const auto& name : kept) write_text(root / name, "the player's own");
    write_text(dir.path() / "elsewhere", "linked");
    fs::create_symlink(dir.path() / "elsewhere", root / "game-1-autosave.sav.tmp-7-7");
    fs::create_hard_link(dir.path() / "elsewhere", root / "game-1-autosave.sav.tmp-9-9");

    EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
    EXPECT_TRUE(decode_file(root / "game-1-autosave.sav"));
    for (const auto& name : left) EXPECT_FALSE(fs::exists(root / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(testing::read_text(root / name), "the player's own") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "game-1-autosave.sav.tmp-7-7")));
    EXPECT_EQ(testing::read_text(dir.path() / "elsewhere"), "linked");
    EXPECT_EQ(fs::hard_link_count(dir.path() / "elsewhere"), 2u);
}

}  // namespace
}  // namespace vault
