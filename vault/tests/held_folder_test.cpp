// A save reaches its folder once and acts on what it reached to the end. Another process that
// shares the folder (a sync client, say) may swap the folder's name for a link to a folder
// outside the saves' root between any two steps: whichever step comes next still runs, in the
// real folder, and nothing outside changes. A pipe put in place of a file the save wrote never
// holds it up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "anvil/util/rooted_folder.hpp"
#include "anvil/util/testing/fifo.hpp"
#include "anvil/util/testing/folder_snapshot.hpp"
#include "vault/log.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/faulty_file_system.hpp"
#include "vault/tests/test_support.hpp"

namespace vault {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;

Vault edition(int n) {
    Vault v;
    v.text_files["player"] = "version " + std::to_string(n);
    v.farm.assign(64, static_cast<uint8_t>(n));
    v.update_checksums();
    return v;
}

// The saves' root R with its folder R/dir, where the vault lives, and R/flip, a link to a folder
// outside R whose files bear the names the save uses. `swap` exchanges the two names at once, as
// renameat2 does for another process: R/dir becomes the link and the real folder R/flip.
struct SwapScene {
    testing::TempDir temp;
    fs::path root = temp.path() / "root";
    fs::path outside = temp.path() / "outside";
    std::string path = (root / "dir/game.sav").native();
    std::string autosave = (root / "dir/autosave.sav").native();

    SwapScene() {
        fs::create_directories(root / "dir");
        for (const char* name : {"game.sav", "game.new.sav", "game.old.sav", "autosave.sav", "autosave.old.sav"})
            testing::write_text(outside / name, std::string("outside ") + name);
        fs::create_directory_symlink(outside, root / "flip");
    }

    void swap() const {
        ASSERT_EQ(::renameat2(AT_FDCWD, (root / "dir").c_str(), AT_FDCWD, (root / "flip").c_str(), RENAME_EXCHANGE), 0);
    }
};

struct Scenario {
    const char* name;
    // Puts the files the work starts from, by path.
    std::function<void(const SwapScene&)> prepare;
    // The work, through `fs`; whether it succeeded.
    std::function<bool(const SwapScene&, FileSystem& fs)> work;
};

bool save(const std::string& path, int n, FileSystem& fs) {
    OpenVault open{edition(n), path};
    return save_open_vault(open, fs).has_value();
}

TEST(HeldFolder, AFolderSwappedForALinkOutBeforeAnyStepLeavesThatStepInTheRealFolder) {
    const std::vector<Scenario> scenarios = {
        {"first save", [](const SwapScene&) {}, [](const SwapScene& s, FileSystem& fs) { return save(s.path, 2, fs); }},
        {"save over an earlier one", [](const SwapScene& s) { ASSERT_TRUE(save(s.path, 1, testing::whole_file_system())); },
         [](const SwapScene& s, FileSystem& fs) { return save(s.path, 2, fs); }},
        {"autosave over an earlier one",
         [](const SwapScene& s) { ASSERT_TRUE(save(s.autosave, 1, testing::whole_file_system())); },
         [](const SwapScene& s, FileSystem& fs) { return save(s.autosave, 2, fs); }},
        {"mark invalid",
         [](const SwapScene& s) {
             ASSERT_TRUE(save(s.path, 1, testing::whole_file_system()));
             testing::write_text(old_save_path(s.path), "an older save");
         },
         [](const SwapScene& s, FileSystem& fs) {
             OpenVault open{edition(1), s.path};
             mark_open_vault_invalid(open, fs);
             return open.path == old_save_path(s.path).native();
         }},
    };
    vault_log().set_level(spdlog::level::off);  // the refused walks say so
    for (const Scenario& scenario : scenarios) {
        // The steps the work takes, and what it leaves, undisturbed.
        std::vector<std::string> steps;
        std::map<std::string, std::string> left;
        {
            SwapScene scene;
            scenario.prepare(scene);
            auto root = anvil::util::RootedFolder::open(scene.root.native());
            ASSERT_TRUE(root);
            const auto below = file_system_below(*root);
            FaultyFileSystem fs(*below);
            ASSERT_TRUE(scenario.work(scene, fs)) << scenario.name;
            steps = fs.trace(scene.root);
            left = anvil::test_support::folder_snapshot(scene.root / "dir");
        }
        ASSERT_GE(steps.size(), 6u) << scenario.name;
        for (size_t k = 1; k <= steps.size(); ++k) {
            SCOPED_TRACE(std::string(scenario.name) + ", swapped before " + steps[k - 1]);
            SwapScene scene;
            scenario.prepare(scene);
            const auto outside_before = anvil::test_support::folder_snapshot(scene.outside);
            auto root = anvil::util::RootedFolder::open(scene.root.native());
            ASSERT_TRUE(root);
            const auto below = file_system_below(*root);
            FaultyFileSystem fs(*below);
            fs.before_step(k, [&scene] { scene.swap(); });
            const bool done = scenario.work(scene, fs);
            EXPECT_EQ(anvil::test_support::folder_snapshot(scene.outside), outside_before);
            EXPECT_TRUE(fs::is_symlink(scene.root / "dir"));
            if (k == 1) {
                // The walk to the folder meets the link and stops there.
                EXPECT_FALSE(done);
                EXPECT_EQ(fs.trace(scene.root), std::vector<std::string>{steps[0]});
                continue;
            }
            // The step ran, and every one after it, in the folder the walk reached.
            EXPECT_TRUE(done);
            EXPECT_EQ(fs.trace(scene.root), steps);
            EXPECT_EQ(anvil::test_support::folder_snapshot(scene.root / "flip"), left);
        }
    }
    vault_log().set_level(spdlog::level::info);
}

// A file the save wrote, replaced by a pipe before its sync, or the current save replaced by one
// before it is copied: the save syncs the descriptor it wrote and reads only a regular file, so
// it never waits on the pipe. Nothing but the file the save wrote ever goes over P: a pipe in N's
// place fails the save before the rename, and P stays the earlier save.
TEST(HeldFolder, APipeInPlaceOfAFileTheSaveUsesNeverHoldsItUp) {
    struct Case {
        const char* name;
        testing::FsOp before;  // the first step of this kind
        int nth;
        const char* fifo;  // the name the pipe takes; none for the copy's own name
        std::optional<VaultSaveError> failure;
    };
    const std::vector<Case> cases = {
        {"the new file before its sync", testing::FsOp::Sync, 1, "game.new.sav", VaultSaveError::RenameNewSave},
        {"the new file before the rename", testing::FsOp::Rename, 2, "game.new.sav", VaultSaveError::RenameNewSave},
        {"the copy before its sync", testing::FsOp::Sync, 2, nullptr, VaultSaveError::CopyToOldSave},
        {"the old file before the copy's sync", testing::FsOp::Sync, 2, "game.old.sav", std::nullopt},
        {"the current save before the copy", testing::FsOp::CopyFile, 1, "game.sav", VaultSaveError::CopyToOldSave},
    };
    vault_log().set_level(spdlog::level::off);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        OpenVault open{edition(1), dir / "game.sav"};
        ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
        open.vault = edition(2);

        // The step's place in the order, from a save that runs undisturbed.
        size_t step = 0;
        {
            OpenVault probe{edition(1), dir / "probe/game.sav"};
            ASSERT_TRUE(save_open_vault(probe, testing::whole_file_system()));
            FaultyFileSystem counter;
            ASSERT_TRUE(save_open_vault(probe, counter));
            const auto steps = counter.trace();
            int seen = 0;
            for (size_t i = 0; i < steps.size() && step == 0; ++i)
                if (steps[i].starts_with(testing::op_name(c.before)) && ++seen == c.nth) step = i + 1;
            ASSERT_GT(step, 0u);
        }
        // Set before the save can wait on it: the hook runs before the step it precedes.
        std::string fifo = c.fifo ? dir / c.fifo : std::string();
        FaultyFileSystem fs;
        fs.before_step(step, [&] {
            if (!c.fifo) {
                const auto copies = testing::temporaries(dir.path());
                ASSERT_EQ(copies.size(), 1u);
                fifo = (dir.path() / copies[0]).native();
            }
            ASSERT_TRUE(::unlink(fifo.c_str()) == 0 || errno == ENOENT);  // the last save removed O
            anvil::test_support::make_fifo(fifo);
        });
        const auto saved = anvil::test_support::call_beside_fifo(fifo, [&] { return save_open_vault(open, fs); });
        ASSERT_TRUE(saved.has_value()) << "the save waited on the pipe";
        if (c.failure) {
            ASSERT_FALSE(saved->has_value());
            EXPECT_EQ(saved->error(), *c.failure);
            if (fifo != open.path) {
                EXPECT_EQ(testing::decode_file(open.path), edition(1));
            }
        } else {
            EXPECT_TRUE(saved->has_value());
            EXPECT_EQ(testing::decode_file(open.path), edition(2));
        }
    }
    vault_log().set_level(spdlog::level::info);
}

// Another writer's file in N's place (it wrote its own save there after this one's was synced) is
// never renamed over P, even when it is whole: the save fails as a failed rename, leaving P and O
// as they were, and the other file where it is.
TEST(HeldFolder, OnlyTheNewFileTheSaveWroteGoesOverTheSave) {
    testing::TempDir dir;
    OpenVault open{edition(1), dir / "game.sav"};
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
    open.vault = edition(2);
    FaultyFileSystem fs;
    // The steps: create_folders, lock, remove_leftovers, write_file N, sync N, exists P,
    // copy_file, sync O's copy, rename it over O, then rename N.
    fs.before_step(10, [&] {
        std::filesystem::remove(new_save_path(open.path));
        auto bytes = edition(3).encode();
        ASSERT_TRUE(bytes);
        testing::write_bytes(new_save_path(open.path), *bytes);
    });
    const auto saved = save_open_vault(open, fs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), VaultSaveError::RenameNewSave);
    EXPECT_EQ(testing::decode_file(open.path), edition(1));
    EXPECT_EQ(testing::decode_file(old_save_path(open.path)), edition(1));
    EXPECT_EQ(testing::decode_file(new_save_path(open.path)), edition(3));
}

}  // namespace
}  // namespace vault
