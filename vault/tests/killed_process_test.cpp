// A game killed (SIGKILL) at any moment of a save or a migration: a child process does the work,
// traced by the test, which kills it as it enters its n-th system call that changes a file or a
// folder (or opens one), for every n in turn until the work runs to its end. So the work stops
// before each of its file steps, and inside each step made of several calls, such as a copy.
// What a kill leaves must read whole, and the next save or run must leave nothing behind for good.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vault/log.hpp"
#include "vault/migration.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/whole_file_system.hpp"
#include "vault/tests/test_support.hpp"

namespace vault {
namespace {

namespace fs = std::filesystem;

// The system calls a kill lands before: those that open, write, sync, name, lock or remove files.
// Only these stop the child, so its other calls cost nothing.
std::vector<long> file_calls() {
    return {
#ifdef __NR_open
        __NR_open,
#endif
#ifdef __NR_creat
        __NR_creat,
#endif
#ifdef __NR_rename
        __NR_rename,
#endif
#ifdef __NR_unlink
        __NR_unlink,
#endif
#ifdef __NR_link
        __NR_link,
#endif
#ifdef __NR_symlink
        __NR_symlink,
#endif
#ifdef __NR_mkdir
        __NR_mkdir,
#endif
#ifdef __NR_rmdir
        __NR_rmdir,
#endif
        __NR_openat,         __NR_write,     __NR_pwrite64,   __NR_writev,    __NR_pwritev,  __NR_fsync,
        __NR_fdatasync,      __NR_renameat,  __NR_renameat2,  __NR_unlinkat,  __NR_linkat,   __NR_symlinkat,
        __NR_mkdirat,        __NR_ftruncate, __NR_truncate,   __NR_fallocate, __NR_flock,    __NR_utimensat,
        __NR_copy_file_range, __NR_sendfile,
    };
}

// In the child: every call of `file_calls` stops it for the tracer first.
bool stop_at_file_calls() {
    const std::vector<long> calls = file_calls();
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (size_t i = 0; i < calls.size(); ++i) {
        // A match jumps past the remaining tests and the "allow" to the "trace".
        const auto past = static_cast<uint8_t>(calls.size() - i);
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(calls[i]), past, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

// Runs `work` in a child process, killed by SIGKILL as it enters its `nth` call of `file_calls`
// (1-based, counted from the start of `work`). True when the work ended before that call.
bool run_killed_at_call(size_t nth, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed: errno " << errno;
        return true;
    }
    if (child == 0) {
        ::alarm(60);  // never outlives a test that stopped short
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(90);
        ::raise(SIGSTOP);  // the tracer takes over from here
        if (!stop_at_file_calls()) ::_exit(91);
        work();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        ADD_FAILURE() << "the child did not stop to be traced (status " << status << ")";
        return true;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL);
    size_t entered = 0;
    int pass_on = 0;  // a signal meant for the child
    for (;;) {
        if (::ptrace(PTRACE_CONT, child, nullptr, pass_on) != 0) {
            ADD_FAILURE() << "ptrace failed: errno " << errno;
            ::kill(child, SIGKILL);
        }
        pass_on = 0;
        if (::waitpid(child, &status, 0) != child) {
            ADD_FAILURE() << "waitpid failed: errno " << errno;
            return true;
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could not be traced";
            return true;
        }
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << "the child died of signal " << WTERMSIG(status);
            return true;
        }
        if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
            if (WSTOPSIG(status) != SIGTRAP) pass_on = WSTOPSIG(status);
            continue;
        }
        if (++entered == nth) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) == child && !WIFSIGNALED(status) && !WIFEXITED(status)) {
            }
            return false;
        }
    }
}

// Saves whose files are as large as their farm: bytes that do not compress. The default is more
// than one chunk of a copy.
Vault random_edition(int n, size_t farm_bytes = 140 * 1024) {
    Vault v;
    v.text_files["player"] = "edition " + std::to_string(n);
    uint64_t state = 0x9E3779B97F4A7C15u * static_cast<uint64_t>(n);
    v.farm.resize(farm_bytes);
    for (uint8_t& byte : v.farm) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state);
    }
    v.update_checksums();
    return v;
}

// An autosave killed anywhere leaves P as the save before or the new one, and O as the save
// before that or a whole copy of P: the earlier autosave is never lost or cut. A save of another
// name has no O beforehand and leaves none or a whole one. The next save removes any copy the
// kill cut short.
TEST(KilledSave, AKillBeforeAnyFileCallKeepsTheSaveAndTheOneBeforeWhole) {
    vault_log().set_level(spdlog::level::off);
    std::vector<Vault> editions(5);  // by their numbers: 1 and 2 are on disk, 3 is saved, then 4
    for (int n = 1; n <= 4; ++n) editions[n] = random_edition(n);
    const std::vector<uint8_t> first = *editions[1].encode();
    const std::vector<uint8_t> second = *editions[2].encode();
    for (const char* name : {"autosave.sav", "game-4.sav"}) {
        const bool autosave = std::string_view(name) == "autosave.sav";
        size_t calls = 0;
        size_t copies_cut_short = 0;
        for (size_t nth = 1; calls == 0; ++nth) {
            SCOPED_TRACE(std::string(name) + " killed at file call " + std::to_string(nth));
            testing::TempDir dir;
            const fs::path slot = dir.path() / "slot";
            const std::string path = (slot / name).native();
            testing::write_bytes(path, second);
            if (autosave) testing::write_bytes(old_save_path(path), first);
            if (run_killed_at_call(nth, [&] {
                    OpenVault open{editions[3], path};
                    (void)save_open_vault(open, testing::whole_file_system());
                }))
                calls = nth;

            const auto p = testing::decode_file(path);
            EXPECT_TRUE(p == editions[2] || p == editions[3]);
            const auto o = testing::decode_file(old_save_path(path));
            if (autosave) EXPECT_TRUE(o == editions[1] || o == editions[2]);
            else if (fs::exists(old_save_path(path))) EXPECT_EQ(o, editions[2]);
            if (!testing::temporaries(slot).empty()) ++copies_cut_short;

            OpenVault next{editions[4], path};
            ASSERT_TRUE(save_open_vault(next, testing::whole_file_system()));
            EXPECT_EQ(testing::decode_file(path), editions[4]);
            if (autosave) EXPECT_EQ(testing::decode_file(old_save_path(path)), p);
            EXPECT_EQ(testing::temporaries(slot), std::vector<std::string>{});
        }
        EXPECT_GT(calls, 10u) << name;
        // Some kills landed while O's copy was being made.
        EXPECT_GT(copies_cut_short, 0u) << name;
    }
    vault_log().set_level(spdlog::level::info);
}

// A save folder of the older layout: its files as the game wrote them.
void write_save_folder(const fs::path& folder, const Vault& v) {
    testing::write_text(folder / "player.json", v.text_files.at("player"));
    testing::write_bytes(folder / "farm.bin", v.farm);
}

// A migration killed anywhere loses no save: each one is a whole vault file or still its folder,
// whole and unmarked. The next run packs what is left, and leaves no temporary behind.
TEST(KilledMigration, AKillBeforeAnyFileCallLosesNoSaveAndLeavesNothingBehind) {
    vault_log().set_level(spdlog::level::off);
    // Small farms: the migration reads each file whole, in one call, whatever its size.
    struct Save {
        std::string folder;
        std::string vault_file;
        Vault written;  // as the save folder holds it
        Vault packed;   // as the vault file holds it
    };
    std::vector<Save> saves;
    for (const auto& [folder, file, n] : {std::tuple{"autosave", "game-1-autosave.sav", 1}, {"manual-2", "game-1-2.sav", 2}}) {
        Vault written = random_edition(n, 4096);
        Vault packed = written;
        packed.checksums.clear();
        packed.valid_tag = true;
        saves.push_back({folder, file, std::move(written), std::move(packed)});
    }
    size_t calls = 0;
    size_t temporaries_cut_short = 0;
    for (size_t nth = 1; calls == 0; ++nth) {
        SCOPED_TRACE("killed at file call " + std::to_string(nth));
        testing::TempDir dir;
        const fs::path root = dir.path();
        for (const Save& save : saves) write_save_folder(root / "game-1" / save.folder, save.written);
        if (run_killed_at_call(nth, [&] { (void)assemble_vaults(root.native(), testing::whole_file_system()); }))
            calls = nth;

        for (const Save& save : saves) {
            SCOPED_TRACE(save.folder);
            if (fs::exists(root / save.vault_file)) {
                EXPECT_EQ(testing::decode_file(root / save.vault_file), save.packed);
            } else {
                EXPECT_EQ(testing::read_bytes(root / "game-1" / save.folder / "farm.bin"), save.written.farm);
                EXPECT_FALSE(fs::exists(root / "game-1" / save.folder / kCorruptMarkerName));
            }
        }
        if (!testing::temporaries(root).empty()) ++temporaries_cut_short;

        EXPECT_EQ(assemble_vaults(root.native(), testing::whole_file_system()), std::nullopt);
        for (const Save& save : saves) EXPECT_EQ(testing::decode_file(root / save.vault_file), save.packed);
        EXPECT_EQ(testing::temporaries(root), std::vector<std::string>{});
    }
    EXPECT_GT(calls, 40u);
    EXPECT_GT(temporaries_cut_short, 0u);
    vault_log().set_level(spdlog::level::info);
}

}  // namespace
}  // namespace vault
