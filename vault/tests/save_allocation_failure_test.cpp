// Saves and migrations in which each allocation in turn fails: the failure comes out as
// std::bad_alloc, no descriptor stays open, and no file the save writes is left empty or partial
// under a name that a save or a later run relies on. A program of its own: it links the library
// that replaces the global allocation functions, to fail the one chosen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>

#include "anvil/util/rooted_folder.hpp"
#include "anvil/util/testing/allocation_counter.hpp"
#include "vault/log.hpp"
#include "vault/migration.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/faulty_file_system.hpp"
#include "vault/testing/whole_file_system.hpp"
#include "vault/tests/test_support.hpp"

namespace vault {
namespace {

// The descriptors open in the process.
int open_descriptors() {
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// Runs `work` with its `nth` allocation failing; whether that allocation came.
template <class Work>
bool with_allocation_failing(long nth, Work&& work) {
    anvil::test_support::fail_allocation_after(nth);
    try {
        work();
    } catch (const std::bad_alloc&) {
    }
    const bool failed = anvil::test_support::allocation_failed();
    anvil::test_support::fail_allocation_after(-1);
    return failed;
}

Vault version(int n) {
    Vault v;
    v.text_files["player"] = "version " + std::to_string(n);
    v.farm.assign(300 * 1024, static_cast<uint8_t>(n));  // more than one chunk of a copy
    v.update_checksums();
    return v;
}

TEST(SaveAllocationFailures, LeakNoDescriptorAndLeaveNoEmptyNewFile) {
    vault_log().set_level(spdlog::level::off);
    enum class Files { Whole, BelowRoot, LockFile };
    for (const Files files : {Files::Whole, Files::BelowRoot, Files::LockFile}) {
        {
            SCOPED_TRACE(files == Files::Whole ? "below /" : files == Files::BelowRoot ? "below a root" : "with a lock file");
            bool failed = true;
            long nth = 0;
            for (; failed; ++nth) {
                SCOPED_TRACE("allocation " + std::to_string(nth) + " failing");
                testing::TempDir dir;
                const std::string path = dir / "saves/game.sav";
                OpenVault open{version(1), path};
                ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
                open.vault = version(2);
                auto root = anvil::util::RootedFolder::open(dir.path().native());
                ASSERT_TRUE(root);
                const auto below = file_system_below(*root);
                // Where flock is refused, the folder is locked by a lock file.
                testing::FaultyFileSystem refusing(*below);
                refusing.fail(testing::FsOp::Lock, 1, std::errc::no_lock_available);
                FileSystem& fs = files == Files::Whole       ? testing::whole_file_system()
                                 : files == Files::BelowRoot ? *below
                                                             : refusing;
                const int before = open_descriptors();
                failed = with_allocation_failing(nth, [&] { (void)save_open_vault(open, fs); });
                EXPECT_EQ(open_descriptors(), before);
                // N is left only whole, and P is one save or the other.
                if (std::filesystem::exists(new_save_path(path))) {
                    EXPECT_EQ(testing::decode_file(new_save_path(path)), version(2));
                }
                const auto saved = testing::decode_file(path);
                EXPECT_TRUE(saved == version(1) || saved == version(2));
                EXPECT_FALSE(std::filesystem::exists(dir / "saves/.save.lock"));
            }
            EXPECT_GT(nth, 10) << "the saves allocated too little for allocations to have failed";
        }
    }
    vault_log().set_level(spdlog::level::info);
}

TEST(SaveAllocationFailures, TheMigrationLeaksNoDescriptor) {
    vault_log().set_level(spdlog::level::off);
    bool failed = true;
    long nth = 0;
    for (; failed; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " failing");
        testing::TempDir dir;
        const std::filesystem::path save = dir.path() / "game-1/autosave";
        testing::write_bytes(save / "farm.bin", std::vector<uint8_t>(200 * 1024, 7));
        testing::write_text(save / "player.json", "{\"name\":\"wren\"}");
        const int before = open_descriptors();
        failed = with_allocation_failing(
            nth, [&] { (void)assemble_vaults(dir.path().native(), testing::whole_file_system()); });
        EXPECT_EQ(open_descriptors(), before);
        if (std::filesystem::exists(dir.path() / "game-1-autosave.sav")) {
            const auto packed = testing::decode_file(dir.path() / "game-1-autosave.sav");
            ASSERT_TRUE(packed);
            EXPECT_EQ(packed->farm.size(), 200u * 1024);
        }
    }
    EXPECT_GT(nth, 10) << "the migration allocated too little for allocations to have failed";
    vault_log().set_level(spdlog::level::info);
}

}  // namespace
}  // namespace vault
