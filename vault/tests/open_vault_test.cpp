#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anvil/util/testing/log_capture.hpp"
#include "vault/log.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/faulty_file_system.hpp"
#include "vault/tests/test_support.hpp"

namespace vault {
namespace {

using testing::FaultyFileSystem;
using testing::FsOp;
using testing::decode_file;
using testing::temporaries;


Vault version(int n) {
    Vault v;
    v.text_files["player"] = "version " + std::to_string(n);
    v.text_files["notes"] = std::string(1000 * static_cast<size_t>(n), 'n');
    v.farm.assign(static_cast<size_t>(n) * 100, static_cast<uint8_t>(n));
    v.update_checksums();
    return v;
}

TEST(OpenVaults, IdsAndTheirReuse) {
    VaultArena vaults;
    const VaultId first = create_empty_vault(vaults, "a.sav");
    EXPECT_EQ(first.to_bits(), 4294967296u);
    ASSERT_TRUE(remove_vault(vaults, first));
    const VaultId second = create_empty_vault(vaults, "b.sav");
    EXPECT_EQ(second.to_bits(), 8589934592u);

    EXPECT_EQ(has_file(vaults, first, "x").error(), UnknownVaultId{});
    EXPECT_EQ(load_file(vaults, first, "x").error(), UnknownVaultId{});
    EXPECT_EQ(remove_vault(vaults, first).error(), UnknownVaultId{});
    EXPECT_EQ(validate(vaults, first).error(), UnknownVaultId{});
    EXPECT_EQ(UnknownVaultId::message, "unknown vault id");

    FaultyFileSystem fs;
    const auto saved = save_vault(vaults, first, fs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), VaultSaveError::UnknownVault);
    EXPECT_EQ(message(saved.error()), "unknown vault given");
    EXPECT_TRUE(fs.trace().empty());  // nothing touched

    create_empty_vault(vaults, "c.sav");
    clear_vaults(vaults);
    EXPECT_TRUE(vaults.empty());
    EXPECT_FALSE(has_file(vaults, second, "x"));
}

TEST(OpenVaults, TextFilesFarmAndValidation) {
    VaultArena vaults;
    const VaultId id = create_empty_vault(vaults, "x.sav");
    // A new vault is not valid, even with nothing to check.
    EXPECT_FALSE(*validate(vaults, id));

    ASSERT_TRUE(overwrite_file(vaults, id, "player", "abc"));
    EXPECT_TRUE(*has_file(vaults, id, "player"));
    EXPECT_FALSE(*has_file(vaults, id, "absent"));
    EXPECT_EQ(*load_file(vaults, id, "player"), std::optional<std::string>("abc"));
    EXPECT_EQ(*load_file(vaults, id, "absent"), std::nullopt);
    ASSERT_TRUE(overwrite_file(vaults, id, "player", "abcd"));
    EXPECT_EQ(*load_file(vaults, id, "player"), std::optional<std::string>("abcd"));
    EXPECT_TRUE(vaults.get(id)->vault.checksums.empty());  // untouched by overwrites

    const std::vector<uint8_t> farm = {9, 8, 7, 6};
    ASSERT_TRUE(overwrite_farm(vaults, id, farm));
    auto copy = *load_farm(vaults, id);
    EXPECT_EQ(copy, farm);
    copy[0] = 0;
    EXPECT_EQ(*load_farm(vaults, id), farm);
}

TEST(OpenVaults, ValidationClearsTheFlagForGood) {
    testing::TempDir dir;
    Vault stored = version(1);
    stored.valid_tag = true;
    testing::write_bytes(dir.path() / "slot.sav", *stored.encode());

    VaultArena vaults;
    const auto id = open_vault_file(vaults, dir / "slot.sav", testing::whole_file_system());
    ASSERT_TRUE(id);
    EXPECT_TRUE(*validate(vaults, *id));
    ASSERT_TRUE(overwrite_file(vaults, *id, "player", "version 1"));  // same length: still valid
    EXPECT_TRUE(*validate(vaults, *id));
    ASSERT_TRUE(overwrite_file(vaults, *id, "player", "version 10"));
    EXPECT_FALSE(*validate(vaults, *id));
    // Saving rebuilds the checksums but never sets the flag again.
    ASSERT_TRUE(save_vault(vaults, *id, testing::whole_file_system()));
    EXPECT_FALSE(*validate(vaults, *id));
    const auto reread = decode_file(dir.path() / "slot.sav");
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->valid_tag);
    EXPECT_TRUE(reread->checksums_match());
}

TEST(OpenVaults, OpenFailuresKeepNothing) {
    testing::TempDir dir;
    testing::write_text(dir.path() / "garbage.sav", "garbage");
    VaultArena vaults;
    EXPECT_EQ(open_vault_file(vaults, dir / "missing.sav", testing::whole_file_system()).error(), VaultOpenError::OpenFile);
    EXPECT_EQ(open_vault_file(vaults, dir / "garbage.sav", testing::whole_file_system()).error(), VaultOpenError::ReadSourceBuffer);
    EXPECT_TRUE(vaults.empty());
    EXPECT_EQ(create_empty_vault(vaults, "x").to_bits(), 4294967296u);
}

// A vault file of about 1 MiB whose one text is 1 GiB of zeros: the record claims it, the deflate
// stream holds it. Made in steps, so the test never holds the gigabyte.
std::vector<uint8_t> one_gibibyte_of_zeros_as_a_vault() {
    constexpr uint64_t kText = uint64_t{1} << 30;
    std::vector<uint8_t> head;
    testing::put_u64(head, 1);
    testing::put_str(head, "stats");
    testing::put_u64(head, kText);
    z_stream z{};
    // Runs of one byte are all the stream holds, so run-length matching makes the same 1 MiB file
    // as the best compression, in a fraction of its time.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
    std::vector<uint8_t> file;
    std::vector<uint8_t> out(1 << 16);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    const auto feed = [&](const uint8_t* data, size_t size, int flush) {
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            file.insert(file.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (uint64_t done = 0; done < kText; done += zeros.size()) feed(zeros.data(), zeros.size(), Z_NO_FLUSH);
    std::vector<uint8_t> tail;
    tail.push_back(1);  // valid
    testing::put_u64(tail, 0);  // no farm
    testing::put_u64(tail, 0);  // no checksums
    feed(tail.data(), tail.size(), Z_FINISH);
    deflateEnd(&z);
    return file;
}

TEST(OpenVaults, AFileThatExpandsPastTheBoundIsRefusedWithItsReason) {
    testing::TempDir dir;
    const auto file = one_gibibyte_of_zeros_as_a_vault();
    EXPECT_LT(file.size(), size_t{2} << 20);
    testing::write_bytes(dir.path() / "zeros.sav", file);
    VaultArena vaults;
    anvil::test_support::LogCapture log(vault_log());
    EXPECT_EQ(open_vault_file(vaults, dir / "zeros.sav", testing::whole_file_system()).error(), VaultOpenError::ReadSourceBuffer);
    EXPECT_TRUE(vaults.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning failed to read source buffer: " + (dir / "zeros.sav") +
                                                    ": inflated data is over the limit of 67108864 bytes (the most a "
                                                    "vault may hold)"});
}

TEST(SavePaths, NewAndOldNames) {
    struct Case { const char* path; const char* new_path; const char* old_path; };
    const std::vector<Case> cases = {
        {"saves/game-1.sav", "saves/game-1.new.sav", "saves/game-1.old.sav"},
        {"x.old.sav", "x.old.new.sav", "x.old.old.sav"},
        {"noext", "noext.new.sav", "noext.old.sav"},
        {"dir.d/file", "dir.d/file.new.sav", "dir.d/file.old.sav"},
        {".sav", ".sav.new.sav", ".sav.old.sav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(new_save_path(c.path).native(), c.new_path);
        EXPECT_EQ(old_save_path(c.path).native(), c.old_path);
    }
}

TEST(SaveOrder, FirstSaveCreatesTheFoldersAndLeavesOnlyTheSave) {
    testing::TempDir dir;
    VaultArena vaults;
    const VaultId id = create_empty_vault(vaults, dir / "dir/sub/game.sav");
    ASSERT_TRUE(overwrite_file(vaults, id, "player", "hello"));
    FaultyFileSystem fs;
    ASSERT_TRUE(save_vault(vaults, id, fs));
    EXPECT_EQ(fs.trace(dir.path()), (std::vector<std::string>{
                                        "create_folders dir/sub",
                                        "lock dir/sub",
                                        "remove_leftovers dir/sub/game.old.sav",
                                        "write_file dir/sub/game.new.sav",
                                        "sync dir/sub/game.new.sav",
                                        "exists dir/sub/game.sav",
                                        "rename dir/sub/game.new.sav -> dir/sub/game.sav",
                                        "sync dir/sub",
                                        "exists dir/sub/game.old.sav",
                                    }));
    const auto saved = decode_file(dir / "dir/sub/game.sav");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->text_files.at("player"), "hello");
    EXPECT_EQ(saved->checksums, (Vault::Checksums{{"player", 5}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "dir/sub/game.new.sav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dir/sub/game.old.sav"));
}

TEST(SaveOrder, LaterSaveCopiesReplacesThenRemovesTheCopy) {
    testing::TempDir dir;
    OpenVault open{version(1), dir / "game-1.sav"};
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
    open.vault = version(2);
    FaultyFileSystem fs;
    ASSERT_TRUE(save_open_vault(open, fs));
    EXPECT_EQ(fs.trace(dir.path()), (std::vector<std::string>{
                                        "create_folders .",
                                        "lock .",
                                        "remove_leftovers game-1.old.sav",
                                        "write_file game-1.new.sav",
                                        "sync game-1.new.sav",
                                        "exists game-1.sav",
                                        "copy_file game-1.sav -> game-1.old.sav.tmp-*",
                                        "sync game-1.old.sav.tmp-*",
                                        "rename game-1.old.sav.tmp-* -> game-1.old.sav",
                                        "rename game-1.new.sav -> game-1.sav",
                                        "sync .",
                                        "exists game-1.old.sav",
                                        "remove game-1.old.sav",
                                    }));
    EXPECT_EQ(decode_file(dir / "game-1.sav"), version(2));
    EXPECT_FALSE(std::filesystem::exists(dir / "game-1.old.sav"));
}

TEST(SaveOrder, AutosaveKeepsThePreviousSave) {
    testing::TempDir dir;
    OpenVault autosave{version(1), dir / "slot/autosave.sav"};
    ASSERT_TRUE(save_open_vault(autosave, testing::whole_file_system()));
    const auto first_bytes = testing::read_bytes(dir / "slot/autosave.sav");
    autosave.vault = version(2);
    ASSERT_TRUE(save_open_vault(autosave, testing::whole_file_system()));
    EXPECT_EQ(testing::read_bytes(dir / "slot/autosave.old.sav"), first_bytes);
    EXPECT_EQ(decode_file(dir / "slot/autosave.sav"), version(2));

    // Only the stem "autosave" counts.
    OpenVault named{version(1), dir / "slot/game-1-autosave.sav"};
    ASSERT_TRUE(save_open_vault(named, testing::whole_file_system()));
    ASSERT_TRUE(save_open_vault(named, testing::whole_file_system()));
    EXPECT_TRUE(std::filesystem::exists(dir / "slot/game-1-autosave.sav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "slot/game-1-autosave.old.sav"));
}

// Each failing step, on a save over an earlier one, with what must be on disk afterwards. An
// autosave's O is the save before, so every failure keeps it whole: a copy that does not go over
// it is removed.
TEST(SaveOrder, FailureTable) {
    struct Case {
        const char* name;
        FsOp op;
        int nth;
        VaultSaveError code;
        bool new_file_left;  // N still there
        int p_version;       // what P decodes to
        int o_version;       // what O decodes to (0: absent), after saves 1 and 2 of game-2.sav
        int autosave_o;      // the same for autosave.sav, whose O holds save 1 before (0: not run)
    };
    const std::vector<Case> cases = {
        {"write N", FsOp::WriteFile, 1, VaultSaveError::WriteNewSave, false, 2, 0, 1},
        {"fsync N", FsOp::Sync, 1, VaultSaveError::WriteNewSave, true, 2, 0, 1},
        {"copy P to O's temporary", FsOp::CopyFile, 1, VaultSaveError::CopyToOldSave, true, 2, 0, 1},
        {"fsync O's temporary", FsOp::Sync, 2, VaultSaveError::CopyToOldSave, true, 2, 0, 1},
        {"rename O's temporary over O", FsOp::Rename, 1, VaultSaveError::CopyToOldSave, true, 2, 0, 1},
        {"rename N to P", FsOp::Rename, 2, VaultSaveError::RenameNewSave, true, 2, 2, 2},
        {"remove O", FsOp::Remove, 1, VaultSaveError::RemoveOldSave, false, 3, 2, 0},
    };
    for (const char* name : {"game-2.sav", "autosave.sav"}) {
        const bool autosave = std::string_view(name) == "autosave.sav";
        for (const Case& c : cases) {
            if (autosave && c.autosave_o == 0) continue;  // an autosave keeps O
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            testing::TempDir dir;
            OpenVault open{version(1), dir / ("saves/" + std::string(name))};
            ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
            open.vault = version(2);
            ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
            open.vault = version(3);
            FaultyFileSystem fs;
            fs.fail(c.op, c.nth);
            const auto saved = save_open_vault(open, fs);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), c.code);
            EXPECT_EQ(std::filesystem::exists(new_save_path(open.path)), c.new_file_left);
            EXPECT_EQ(decode_file(open.path), version(c.p_version));
            const int o_version = autosave ? c.autosave_o : c.o_version;
            EXPECT_EQ(decode_file(old_save_path(open.path)), o_version ? std::optional<Vault>(version(o_version)) : std::nullopt);
            EXPECT_EQ(temporaries(dir / "saves"), std::vector<std::string>{});
            // The vault stays open with its checksums rebuilt.
            EXPECT_TRUE(open.vault.checksums_match());
        }
    }
}

// Once N has replaced P the save is written: a folder that cannot be synced afterwards is no failed
// save. It is said in the log as what it is, and O stays as the fallback the sync would have let go.
TEST(SaveOrder, AFolderThatCannotBeSyncedAfterTheRenameLeavesTheSaveWritten) {
    for (const bool earlier_save : {true, false}) {
        SCOPED_TRACE(earlier_save ? "over an earlier save" : "first save");
        testing::TempDir dir;
        OpenVault open{version(1), dir / "saves/game-2.sav"};
        if (earlier_save) ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
        open.vault = version(2);
        FaultyFileSystem fs;
        fs.fail(FsOp::Sync, earlier_save ? 3 : 2);  // N, (O,) then the folder
        anvil::test_support::LogCapture log(vault_log());
        ASSERT_TRUE(save_open_vault(open, fs));
        EXPECT_EQ(decode_file(dir / "saves/game-2.sav"), version(2));
        EXPECT_FALSE(std::filesystem::exists(dir / "saves/game-2.new.sav"));
        EXPECT_EQ(decode_file(dir / "saves/game-2.old.sav"),
                  earlier_save ? std::optional<Vault>(version(1)) : std::nullopt);
        const std::string expected = "warning saved " + (dir / "saves/game-2.sav") + ", but its folder " +
                                     (dir / "saves") + " could not be synced (Input/output error): the save is "
                                     "written, its durability is not assured" +
                                     (earlier_save ? "; the previous save stays beside it as " +
                                                         (dir / "saves/game-2.old.sav")
                                                   : std::string());
        EXPECT_EQ(log.lines(), std::vector<std::string>{expected});
    }
}

// Names a save writes from scratch may hold links put there beforehand (a save folder copied from
// elsewhere keeps its hard links). A save replaces them and changes no file outside the folder.
TEST(SaveOrder, LinksInPlaceOfTheNewAndOldFilesAreReplacedNotWrittenThrough) {
    for (const char* name : {"game-3.sav", "autosave.sav"}) {
        for (const bool hard : {true, false}) {
            SCOPED_TRACE(std::string(name) + (hard ? " with hard links" : " with symbolic links"));
            testing::TempDir dir;
            const std::filesystem::path outside = dir.path() / "outside";
            testing::write_text(outside / "new_target", "outside N");
            testing::write_text(outside / "old_target", "outside O");
            OpenVault open{version(1), dir / ("saves/" + std::string(name))};
            ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
            const auto link = [hard](const std::filesystem::path& target, const std::filesystem::path& at) {
                if (hard) std::filesystem::create_hard_link(target, at);
                else std::filesystem::create_symlink(target, at);
            };
            link(outside / "new_target", new_save_path(open.path));
            link(outside / "old_target", old_save_path(open.path));

            open.vault = version(2);
            ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
            EXPECT_EQ(decode_file(open.path), version(2));
            EXPECT_EQ(testing::read_text(outside / "new_target"), "outside N");
            EXPECT_EQ(testing::read_text(outside / "old_target"), "outside O");
            EXPECT_EQ(std::filesystem::hard_link_count(outside / "new_target"), 1u);
            EXPECT_EQ(std::filesystem::hard_link_count(outside / "old_target"), 1u);
            if (std::string_view(name) == "autosave.sav") {
                EXPECT_FALSE(std::filesystem::is_symlink(old_save_path(open.path)));
                EXPECT_EQ(decode_file(old_save_path(open.path)), version(1));
            }
        }
    }
}

TEST(SaveOrder, FailuresBeforeAnyFileIsWritten) {
    testing::TempDir dir;
    {
        OpenVault open{version(3), dir / "deep/er/game.sav"};
        FaultyFileSystem fs;
        fs.fail(FsOp::CreateFolders);
        const auto saved = save_open_vault(open, fs);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), VaultSaveError::CreateParentDirectory);
        EXPECT_EQ(message(saved.error()), "failed to create parent directory");
        EXPECT_FALSE(std::filesystem::exists(dir / "deep"));
    }
    {
        // A record over the limit fails to encode before anything is touched.
        OpenVault open{version(3), dir / "game.sav"};
        FaultyFileSystem fs;
        const auto saved = save_open_vault(open, fs, 64);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), VaultSaveError::EncodeVault);
        EXPECT_EQ(message(saved.error()), "failed to encode vault");
        EXPECT_TRUE(fs.trace().empty());
        EXPECT_TRUE(open.vault.checksums_match());
    }
}

TEST(SaveOrder, SaveMessagesAndCodes) {
    const std::vector<std::pair<VaultSaveError, std::string_view>> table = {
        {VaultSaveError::UnknownVault, "unknown vault given"},
        {VaultSaveError::EncodeVault, "failed to encode vault"},
        {VaultSaveError::CreateParentDirectory, "failed to create parent directory"},
        {VaultSaveError::WriteNewSave, "failed to write new save file"},
        {VaultSaveError::CopyToOldSave, "failed to copy current save to old save"},
        {VaultSaveError::RenameNewSave, "failed to rename new save"},
        {VaultSaveError::RemoveOldSave, "failed to remove old save"},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(table[i].first), i);
        EXPECT_EQ(message(table[i].first), table[i].second);
    }
}

// The machine stops after any number of steps of a save and loses what was written but not yet
// synced. P and O each stay whole: P the save before or the new one, and O what it was or a copy
// of the save before (for an autosave, the earlier autosave is never lost). The next save removes
// any copy the stop left under a name of its own, also the link that copies a linked P.
TEST(SaveOrder, AStopBetweenAnyTwoStepsLeavesBothFilesWhole) {
    struct Case {
        const char* name;
        bool linked;  // P is a link to real.sav beside it
    };
    for (const Case& c : {Case{"game-4.sav", false}, Case{"autosave.sav", false}, Case{"autosave.sav", true}}) {
        const std::string name = std::string(c.name) + (c.linked ? " (a link)" : "");
        const bool autosave = std::string_view(c.name) == "autosave.sav";
        // Saves 1 and 2 before: P holds 2, and O holds 1 for an autosave and is absent otherwise.
        const auto prepare = [&](const testing::TempDir& dir) {
            OpenVault open{version(1), dir / c.name};
            EXPECT_TRUE(save_open_vault(open, testing::whole_file_system()));
            open.vault = version(2);
            EXPECT_TRUE(save_open_vault(open, testing::whole_file_system()));
            if (c.linked) {
                std::filesystem::rename(open.path, dir / "real.sav");
                std::filesystem::create_symlink("real.sav", open.path);
            }
            open.vault = version(3);
            return open;
        };
        size_t steps = 0;
        {
            testing::TempDir dir;
            OpenVault open = prepare(dir);
            FaultyFileSystem counter;
            ASSERT_TRUE(save_open_vault(open, counter));
            steps = counter.changing_steps();
        }
        ASSERT_GE(steps, 7u);
        size_t links_left = 0;  // stops that left the link copying a linked P
        for (size_t stop = 0; stop <= steps; ++stop) {
            SCOPED_TRACE(name + " stopped after " + std::to_string(stop) + " steps");
            testing::TempDir dir;
            OpenVault open = prepare(dir);
            FaultyFileSystem fs;
            fs.stop_after(stop);
            (void)save_open_vault(open, fs);
            fs.lose_unsynced_data();
            const auto p = decode_file(open.path);
            EXPECT_TRUE(p == version(2) || p == version(3));
            const auto o = decode_file(old_save_path(open.path));
            if (autosave) EXPECT_TRUE(o == version(1) || o == version(2));
            else if (std::filesystem::exists(old_save_path(open.path))) EXPECT_EQ(o, version(2));
            for (const std::string& left : temporaries(dir.path()))
                links_left += std::filesystem::is_symlink(std::filesystem::symlink_status(dir / left));

            open.vault = version(4);
            ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
            EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
            if (c.linked) EXPECT_EQ(decode_file(dir / "real.sav"), version(2));  // never written through
        }
        if (c.linked) EXPECT_GT(links_left, 0u) << "no stop left the link that copies P";
    }
}

// A save stopped between its copy and the copy's rename leaves the copy under a name of its own.
// The next save of that vault removes such copies of its O, of any process, while it holds the
// folder's lock: regular files and links (the copy of a linked save) of one name, of exactly that
// pattern; a link goes, never what it leads to. Everything else stays, whatever it is and however
// like a copy its name looks.
TEST(SaveOrder, ASaveRemovesTheCopiesThatStoppedSavesLeftOfItsOldFileOnly) {
    testing::TempDir dir;
    const std::filesystem::path folder = dir.path() / "slot";
    OpenVault open{version(1), (folder / "autosave.sav").native()};
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
    const std::vector<std::string> left = {"autosave.old.sav.tmp-1-17", "autosave.old.sav.tmp-4242-0"};
    const std::vector<std::string> kept = {
        "autosave.old.sav.tmp-4242-",  "autosave.old.sav.tmp--0",      "autosave.old.sav.tmp-4242-0.bak",
        "autosave.old.sav.tmp-42x-0",  "autosave.old.sav.tmp-notes",   "autosave.old.sav.stale-4242-0",
        "autosave.old.sav.tmp",        "xautosave.old.sav.tmp-4242-0", "autosave.sav.tmp-4242-0",
        "autosave.new.sav.tmp-4242-0", "game-1.old.sav.tmp-4242-0",
    };
    for (const auto& name : left) testing::write_text(folder / name, "a copy cut short");
    for (const auto& name : kept) testing::write_text(folder / name, "the player's own");
    // A copy of a linked save is a link: it goes, and what it leads to stays.
    testing::write_text(dir.path() / "elsewhere", "linked");
    std::filesystem::create_symlink(dir.path() / "elsewhere", folder / "autosave.old.sav.tmp-7-7");
    // Names that fit the pattern but are no copy a save made: a folder, a file with a second name
    // elsewhere.
    std::filesystem::create_directory(folder / "autosave.old.sav.tmp-8-8");
    std::filesystem::create_hard_link(dir.path() / "elsewhere", folder / "autosave.old.sav.tmp-9-9");

    anvil::test_support::LogCapture log(vault_log());
    open.vault = version(2);
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
    for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(testing::read_text(folder / name), "the player's own") << name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "autosave.old.sav.tmp-7-7")));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "autosave.old.sav.tmp-8-8"));
    EXPECT_EQ(std::filesystem::hard_link_count(dir.path() / "elsewhere"), 2u);
    EXPECT_EQ(testing::read_text(dir.path() / "elsewhere"), "linked");
    EXPECT_EQ(decode_file(old_save_path(open.path)), version(1));
    std::vector<std::string> lines = log.lines();
    std::sort(lines.begin(), lines.end());  // in the order the folder lists them
    std::vector<std::string> expected;
    for (const auto& name : {left[0], left[1], std::string("autosave.old.sav.tmp-7-7")})
        expected.push_back("info removed " + (folder / name).native() + ", which a save or migration that stopped had left");
    EXPECT_EQ(lines, expected);
}

TEST(MarkInvalid, MovesTheFileAsideAndFollowsIt) {
    testing::TempDir dir;
    VaultArena vaults;
    const VaultId id = create_empty_vault(vaults, dir / "x.sav");
    // Neither file: nothing changes.
    ASSERT_TRUE(mark_vault_invalid(vaults, id, testing::whole_file_system()));
    EXPECT_EQ(vaults.get(id)->path, dir / "x.sav");

    ASSERT_TRUE(save_vault(vaults, id, testing::whole_file_system()));
    ASSERT_TRUE(mark_vault_invalid(vaults, id, testing::whole_file_system()));
    EXPECT_EQ(vaults.get(id)->path, dir / "x.old.sav");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.sav"));
    EXPECT_TRUE(decode_file(dir / "x.old.sav"));

    ASSERT_TRUE(mark_vault_invalid(vaults, id, testing::whole_file_system()));
    EXPECT_EQ(vaults.get(id)->path, dir / "x.old.old.sav");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.old.sav"));
    EXPECT_TRUE(decode_file(dir / "x.old.old.sav"));

    // Later saves write the followed path's own names.
    FaultyFileSystem fs;
    ASSERT_TRUE(save_vault(vaults, id, fs));
    EXPECT_EQ(fs.trace(dir.path())[3], "write_file x.old.old.new.sav");
    EXPECT_TRUE(decode_file(dir / "x.old.old.sav"));

    EXPECT_EQ(mark_vault_invalid(vaults, VaultId{5, 1}, testing::whole_file_system()).error(), UnknownVaultId{});
}

TEST(MarkInvalid, OnlyTheOldFileIsRemovedAndFailuresAreSilent) {
    testing::TempDir dir;
    testing::write_text(dir.path() / "y.old.sav", "old");
    OpenVault open{Vault{}, dir / "y.sav"};
    mark_open_vault_invalid(open, testing::whole_file_system());
    EXPECT_FALSE(std::filesystem::exists(dir / "y.old.sav"));
    EXPECT_EQ(open.path, dir / "y.sav");

    testing::write_text(dir.path() / "y.sav", "current");
    FaultyFileSystem fs;
    fs.fail(FsOp::Rename);
    mark_open_vault_invalid(open, fs);
    EXPECT_EQ(open.path, dir / "y.sav");
    EXPECT_EQ(testing::read_text(dir.path() / "y.sav"), "current");
}

}  // namespace
}  // namespace vault
