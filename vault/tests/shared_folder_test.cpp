// Saves when more than one process uses the same save folder (two copies of the game on one data
// home), and opens of files that are not regular: the save order holds its folder's lock, so no
// save fails for another's files, and replaces the file only by a rename, so no reader ever finds
// a save half made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "anvil/util/rooted_folder.hpp"
#include "anvil/util/testing/folder_snapshot.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "vault/log.hpp"
#include "vault/open_vault.hpp"
#include "vault/testing/faulty_file_system.hpp"
#include "vault/tests/test_support.hpp"

namespace vault {
namespace {

using testing::decode_file;

Vault numbered(int n) {
    Vault v;
    v.text_files["player"] = "writer " + std::to_string(n);
    v.text_files["notes"] = std::string(20000, char('a' + n));
    v.farm.assign(4096, static_cast<uint8_t>(n));
    v.update_checksums();
    return v;
}

// Which writer's save the file holds: 0 to 3, or -1 when it is not one of them whole.
int writer_of(const std::filesystem::path& path) {
    const auto vault = decode_file(path);
    if (!vault) return -1;
    for (int n = 0; n < 4; ++n)
        if (*vault == numbered(n)) return n;
    return -1;
}

// Two copies of the game saving one vault over and over, while a third process reads it: with the
// folder's flock, and where the file system refuses flock and the lock is a lock file.
TEST(SharedSaveFolder, TwoProcessesSavingOneVaultNeverLeaveItHalfMade) {
    for (const bool flock_refused : {false, true}) {
        SCOPED_TRACE(flock_refused ? "flock refused" : "flock");
        testing::TempDir dir;
        const std::filesystem::path save = dir / "saves/game.sav";
        OpenVault first{numbered(0), save.native()};
        ASSERT_TRUE(save_open_vault(first, testing::whole_file_system()));

        // One writer below "/", the other below the folder's descriptor, as the game saves: both
        // lock the same folder.
        constexpr int kSaves = 300;
        pid_t writers[2];
        for (int w = 0; w < 2; ++w) {
            writers[w] = ::fork();
            ASSERT_GE(writers[w], 0);
            if (writers[w] == 0) {
                auto root = anvil::util::RootedFolder::open(dir.path().native());
                if (!root) ::_exit(255);
                const auto below = file_system_below(*root);
                testing::FaultyFileSystem fs(w == 0 ? testing::whole_file_system() : *below);
                if (flock_refused) fs.fail_always(testing::FsOp::Lock, std::errc::no_lock_available);
                OpenVault open{numbered(w + 1), save.native()};
                int failed = 0;
                for (int i = 0; i < kSaves; ++i)
                    if (!save_open_vault(open, fs)) ++failed;
                ::_exit(failed);
            }
        }
        // Meanwhile a third process reads the save as a game starting now would.
        int reads = 0, whole = 0, running = 2;
        int failed[2] = {-1, -1};
        while (running > 0) {
            ++reads;
            if (writer_of(save) >= 0) ++whole;
            for (int w = 0; w < 2; ++w) {
                int status;
                if (failed[w] < 0 && ::waitpid(writers[w], &status, WNOHANG) == writers[w]) {
                    failed[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 256;
                    --running;
                }
            }
        }
        EXPECT_EQ(failed[0], 0);
        EXPECT_EQ(failed[1], 0);
        EXPECT_GT(reads, 1);
        EXPECT_EQ(whole, reads);
        EXPECT_GT(writer_of(save), 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "saves/game.new.sav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "saves/game.old.sav"));
        EXPECT_FALSE(std::filesystem::exists(dir / "saves/.save.lock"));
    }
}

// Another process holds the folder's lock for longer than a save waits, here a child that takes
// it and keeps it until told to let go. Each save and each move tries the lock once and fails
// before it writes anything, saying why; the earlier save stays whole. An open takes no lock: it
// reads the save at once.
TEST(SharedSaveFolder, ALockHeldElsewhereFailsEachSaveOnceAndNeverAnOpen) {
    testing::TempDir dir;
    OpenVault open{numbered(1), dir / "game.sav"};
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));

    int locked[2], release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::alarm(60);  // never outlives a test that stopped short
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::flock(folder, LOCK_EX) != 0) ::_exit(1);
        char byte = 1;
        if (::write(locked[1], &byte, 1) != 1) ::_exit(1);
        ::close(release[1]);
        (void)::read(release[0], &byte, 1);  // returns once the test closes its end
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char byte;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);
    ::close(locked[0]);

    auto root = anvil::util::RootedFolder::open(dir.path().native());
    ASSERT_TRUE(root);
    const auto below = file_system_below(*root, std::chrono::milliseconds(50));
    testing::FaultyFileSystem fs(*below);
    anvil::test_support::LogCapture log(vault_log());
    open.vault = numbered(2);
    const auto saved = save_open_vault(open, fs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), VaultSaveError::WriteNewSave);
    const std::vector<std::string> tried = fs.trace(dir.path());
    mark_open_vault_invalid(open, fs);
    EXPECT_EQ(open.path, dir / "game.sav");
    VaultArena vaults;
    const auto opened = open_vault_file(vaults, open.path, fs);
    ASSERT_TRUE(opened);
    EXPECT_EQ(vaults.get(*opened)->vault, numbered(1));

    EXPECT_EQ(tried, (std::vector<std::string>{"create_folders .", "lock ."}));
    EXPECT_EQ(fs.trace(dir.path()), (std::vector<std::string>{"create_folders .", "lock .", "open_folder .", "lock .",
                                                               "open_read game.sav"}));
    const std::string held = "another process held the lock of its folder " + dir.path().native() +
                             " for longer than a save waits (another copy of the game using the same saves?)";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning failed to write new save file: " + open.path + ": " + held,
                               "warning failed to mark " + open.path + " invalid: " + held,
                           }));
    EXPECT_EQ(writer_of(open.path), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "game.new.sav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "game.old.sav"));

    ::close(release[1]);
    int status;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(save_open_vault(open, *below));
    EXPECT_EQ(writer_of(open.path), 2);
}

// Sets the entry's times `ago` into the past, as if that long had passed since it was last touched.
void age(const std::filesystem::path& path, std::chrono::seconds ago) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= ago.count();
    const struct timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A save runs on the game's main thread: a holder that never lets go costs it the lock wait (about
// a second by default, not more), and then the save fails before it writes anything. Held here in
// the test's own process: by a flock on another open of the folder, and by a lock file another
// folder of the save's holds.
TEST(SharedSaveFolder, ASaveWaitsForAHeldLockAsLongAsItsWaitAndThenFails) {
    EXPECT_LE(kDefaultLockWait, std::chrono::seconds(1));
    constexpr std::chrono::milliseconds kWait{300};
    for (const bool flock_refused : {false, true}) {
        SCOPED_TRACE(flock_refused ? "a lock file" : "flock");
        testing::TempDir dir;
        OpenVault open{numbered(1), dir / "game.sav"};
        ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
        auto root = anvil::util::RootedFolder::open(dir.path().native());
        ASSERT_TRUE(root);
        const auto below = file_system_below(*root, kWait);

        const int other_open = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other_open, 0);
        std::unique_ptr<SaveFolder> holder;
        if (flock_refused) {
            auto held = below->open_folder(dir.path(), FolderMode::Reach);
            ASSERT_TRUE(held);
            holder = std::move(*held);
            ASSERT_TRUE(holder->lock_with_file());
        } else {
            ASSERT_EQ(::flock(other_open, LOCK_EX), 0);
        }

        testing::FaultyFileSystem fs(*below);
        if (flock_refused) fs.fail_always(testing::FsOp::Lock, std::errc::no_lock_available);
        vault_log().set_level(spdlog::level::off);
        open.vault = numbered(2);
        const auto started = std::chrono::steady_clock::now();
        const auto saved = save_open_vault(open, fs);
        const auto took = std::chrono::steady_clock::now() - started;
        vault_log().set_level(spdlog::level::info);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), VaultSaveError::WriteNewSave);
        EXPECT_GE(took, kWait);
        EXPECT_LT(took, kWait + std::chrono::milliseconds(1'500));
        EXPECT_EQ(writer_of(open.path), 1);
        ::close(other_open);
    }
}

// Where flock is refused, a game killed mid-save leaves its lock file behind. Saves wait for it
// and fail while it is fresh; once it is older than a live holder ever lets it get (its holder
// renews its time before every step), it is taken away, said in the log, and the save goes on.
TEST(SharedSaveFolder, ALockFileLeftByAGameKilledMidSaveBlocksSavesOnlyAFewSeconds) {
    testing::TempDir dir;
    OpenVault open{numbered(1), dir / "game.sav"};
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
    const std::filesystem::path lock_file = dir.path() / ".save.lock";

    int taken[2];
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t game = ::fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
        ::alarm(60);  // never outlives a test that stopped short
        testing::FaultyFileSystem fs;
        fs.fail_always(testing::FsOp::Lock, std::errc::no_lock_available);
        // The steps: create_folders, lock (refused), lock_file, write_file: stopped before N.
        fs.before_step(4, [&] {
            char byte = 1;
            if (::write(taken[1], &byte, 1) != 1) ::_exit(1);
            ::pause();
        });
        OpenVault other{numbered(2), open.path};
        (void)save_open_vault(other, fs);
        ::_exit(0);
    }
    ::close(taken[1]);
    char byte;
    ASSERT_EQ(::read(taken[0], &byte, 1), 1);
    ::close(taken[0]);
    ASSERT_EQ(::kill(game, SIGKILL), 0);
    int status;
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    ASSERT_TRUE(std::filesystem::exists(lock_file));

    auto root = anvil::util::RootedFolder::open(dir.path().native());
    ASSERT_TRUE(root);
    const auto below = file_system_below(*root, std::chrono::milliseconds(50));
    testing::FaultyFileSystem fs(*below);
    fs.fail_always(testing::FsOp::Lock, std::errc::no_lock_available);
    anvil::test_support::LogCapture log(vault_log());
    open.vault = numbered(3);
    age(lock_file, kStaleLockFileAge - std::chrono::seconds(2));
    const auto refused = save_open_vault(open, fs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), VaultSaveError::WriteNewSave);
    EXPECT_EQ(writer_of(open.path), 1);

    age(lock_file, kStaleLockFileAge + std::chrono::seconds(1));
    ASSERT_TRUE(save_open_vault(open, fs));
    EXPECT_EQ(writer_of(open.path), 3);
    EXPECT_FALSE(std::filesystem::exists(lock_file));
    const std::string stale = std::to_string((kStaleLockFileAge + std::chrono::seconds(1)).count());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning the file system of " + dir.path().native() +
                                   " offers no file locks (No locks available): saves there keep two copies of the "
                                   "game apart by the lock file .save.lock instead",
                               "warning failed to write new save file: " + open.path +
                                   ": another process held the lock of its folder " + dir.path().native() +
                                   " for longer than a save waits (another copy of the game using the same saves?)",
                               "warning took away the lock file " + lock_file.native() + " left " + stale +
                                   " s ago by a copy of the game that stopped while saving",
                           }));
}

// The lock file's holder keeps it fresh at every step, so no one takes it away while it works;
// one that stopped loses it, and then, when it lets go, leaves the new holder's lock file alone.
TEST(SharedSaveFolder, ALockFileIsKeptFreshByItsHolderAndRemovedOnlyByIt) {
    testing::TempDir dir;
    const std::filesystem::path lock_file = dir.path() / ".save.lock";
    auto root = anvil::util::RootedFolder::open(dir.path().native());
    ASSERT_TRUE(root);
    const auto below = file_system_below(*root, std::chrono::milliseconds(20));
    auto first = below->open_folder(dir.path(), FolderMode::Reach);
    auto second = below->open_folder(dir.path(), FolderMode::Reach);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE((*first)->lock_with_file());

    age(lock_file, kStaleLockFileAge + std::chrono::seconds(5));
    ASSERT_TRUE((*first)->write_file("a.sav", testing::bytes_of("a")));
    const auto kept = (*second)->lock_with_file();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), lock_held_error());

    vault_log().set_level(spdlog::level::off);
    age(lock_file, kStaleLockFileAge + std::chrono::seconds(5));
    EXPECT_TRUE((*second)->lock_with_file());
    vault_log().set_level(spdlog::level::info);
    first->reset();
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    second->reset();
    EXPECT_FALSE(std::filesystem::exists(lock_file));
    // The file written is all that is left: no lock file set aside when it was taken away.
    EXPECT_EQ(anvil::test_support::folder_snapshot(dir.path()).size(), 1u);
}

// Where the file system offers no locks (a network mount without a lock service, say), saves and
// moves go on without the lock, and the log says so once for the folder. Any other failure of the
// lock still fails the save before it writes.
TEST(SharedSaveFolder, WithoutLocksOnOfferSavesGoOnAndSaySoOnce) {
    struct Case {
        std::errc error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {std::errc::no_lock_available, "No locks available"},
        {std::errc::function_not_supported, "Function not implemented"},
        {std::errc::operation_not_supported, "Operation not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        const std::filesystem::path folder = dir.path() / c.text;
        OpenVault open{numbered(1), (folder / "game.sav").native()};
        testing::FaultyFileSystem fs;
        for (int nth = 1; nth <= 3; ++nth) fs.fail(testing::FsOp::Lock, nth, c.error);
        anvil::test_support::LogCapture log(vault_log());
        ASSERT_TRUE(save_open_vault(open, fs));
        open.vault = numbered(2);
        ASSERT_TRUE(save_open_vault(open, fs));
        EXPECT_EQ(writer_of(open.path), 2);
        EXPECT_FALSE(std::filesystem::exists(folder / "game.new.sav"));
        EXPECT_FALSE(std::filesystem::exists(folder / "game.old.sav"));
        mark_open_vault_invalid(open, fs);
        EXPECT_EQ(open.path, folder / "game.old.sav");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"warning the file system of " + folder.native() +
                                                        " offers no file locks (" + c.text +
                                                        "): saves there keep two copies of the game apart by the "
                                                        "lock file .save.lock instead"});
    }

    testing::TempDir dir;
    OpenVault open{numbered(1), dir / "game.sav"};
    ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
    testing::FaultyFileSystem fs;
    fs.fail(testing::FsOp::Lock, 1, std::errc::io_error);
    anvil::test_support::LogCapture log(vault_log());
    open.vault = numbered(2);
    const auto saved = save_open_vault(open, fs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), VaultSaveError::WriteNewSave);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning failed to write new save file: " + open.path +
                                                    ": could not lock its folder " + dir.path().native() +
                                                    ": Input/output error"});
    EXPECT_EQ(writer_of(open.path), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "game.new.sav"));
}

// A pipe or a folder where the save should be is refused at once, with the reason in the log; a
// reader that waited on the pipe would hang the game.
TEST(SharedSaveFolder, OpeningAnythingButARegularFileFailsAtOnce) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.sav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.sav");
    anvil::test_support::LogCapture log(vault_log());
    ::alarm(30);  // ends the test instead of hanging it if an open waits
    VaultArena vaults;
    EXPECT_EQ(open_vault_file(vaults, dir / "pipe.sav", testing::whole_file_system()).error(), VaultOpenError::OpenFile);
    EXPECT_EQ(open_vault_file(vaults, dir / "folder.sav", testing::whole_file_system()).error(), VaultOpenError::OpenFile);
    EXPECT_EQ(open_vault_file(vaults, dir / "missing.sav", testing::whole_file_system()).error(), VaultOpenError::OpenFile);
    ::alarm(0);
    EXPECT_TRUE(vaults.empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning failed to open the file: " + dir / "pipe.sav" +
                                   ": not a regular file (a pipe, socket or device)",
                               "warning failed to open the file: " + dir / "folder.sav" + ": Is a directory",
                           }));
}

}  // namespace
}  // namespace vault
