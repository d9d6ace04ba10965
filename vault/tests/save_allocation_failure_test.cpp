// Saves and migrations in which each allocation in turn fails: the failure comes out as
// std::bad_alloc, no descriptor stays open, and no file the save writes is left empty or partial
// under a name that a save or a later run relies on. A program of its own: it replaces the global
// allocation functions to fail the one chosen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "anvil/util/rooted_folder.hpp"
#include "vault/log.hpp"
#include "vault/migration.hpp"
#include "vault/open_vault.hpp"
#include "vault/tests/test_support.hpp"

namespace {
// Allocations of this thread still to succeed before one fails; none fails while negative.
thread_local long t_allocations_left = -1;
thread_local bool t_failed = false;

void* allocate(std::size_t n) noexcept {
    if (t_allocations_left == 0) {
        t_allocations_left = -1;
        t_failed = true;
        return nullptr;
    }
    if (t_allocations_left > 0) --t_allocations_left;
    return std::malloc(n ? n : 1);
}
}  // namespace

// GCC takes the replaced functions below for a mismatched pair once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
    t_failed = false;
    t_allocations_left = nth;
    try {
        work();
    } catch (const std::bad_alloc&) {
    }
    t_allocations_left = -1;
    return t_failed;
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
    for (const bool below_root : {false, true}) {
        {
            SCOPED_TRACE(below_root ? "below a root" : "by path");
            bool failed = true;
            for (long nth = 0; failed; ++nth) {
                SCOPED_TRACE("allocation " + std::to_string(nth) + " failing");
                testing::TempDir dir;
                const std::string path = dir / "saves/game.sav";
                OpenVault open{version(1), path};
                ASSERT_TRUE(save_open_vault(open));
                open.vault = version(2);
                auto root = anvil::util::RootedFolder::open(dir.path().native());
                ASSERT_TRUE(root);
                const auto below = file_system_below(*root);
                FileSystem& fs = below_root ? *below : real_file_system();
                const int before = open_descriptors();
                failed = with_allocation_failing(nth, [&] { (void)save_open_vault(open, fs); });
                EXPECT_EQ(open_descriptors(), before);
                // N is left only whole, and P is one save or the other.
                if (std::filesystem::exists(new_save_path(path))) {
                    EXPECT_EQ(testing::decode_file(new_save_path(path)), version(2));
                }
                const auto saved = testing::decode_file(path);
                EXPECT_TRUE(saved == version(1) || saved == version(2));
            }
        }
    }
    vault_log().set_level(spdlog::level::info);
}

TEST(SaveAllocationFailures, TheMigrationLeaksNoDescriptor) {
    vault_log().set_level(spdlog::level::off);
    bool failed = true;
    for (long nth = 0; failed; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " failing");
        testing::TempDir dir;
        const std::filesystem::path save = dir.path() / "game-1/autosave";
        testing::write_bytes(save / "farm.bin", std::vector<uint8_t>(200 * 1024, 7));
        testing::write_text(save / "player.json", "{\"name\":\"wren\"}");
        const int before = open_descriptors();
        failed = with_allocation_failing(nth, [&] { (void)assemble_vaults(dir.path().native()); });
        EXPECT_EQ(open_descriptors(), before);
        if (std::filesystem::exists(dir.path() / "game-1-autosave.sav")) {
            const auto packed = testing::decode_file(dir.path() / "game-1-autosave.sav");
            ASSERT_TRUE(packed);
            EXPECT_EQ(packed->farm.size(), 200u * 1024);
        }
    }
    vault_log().set_level(spdlog::level::info);
}

}  // namespace
}  // namespace vault
