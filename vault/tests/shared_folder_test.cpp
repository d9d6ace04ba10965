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
    const auto below = file_system_below(*root, {.save = std::chrono::milliseconds(50)});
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

// Sets the entry's times `ago` into the past (or ahead, for a negative `ago`).
void age(const std::filesystem::path& path, std::chrono::seconds ago) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= ago.count();
    const struct timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// What taking the lock file gave: no error when it was had.
std::error_code lock_file_error(SaveFolder& folder) {
    const auto locked = folder.lock_with_file(LockFor::Save);
    return locked ? std::error_code() : locked.error();
}

// The clock that times how long a lock file has stood unchanged, moved on only by the test, and a
// call at the moments of a take-over; both go back to the real ones when it ends.
class LockFileClock {
public:
    explicit LockFileClock(void (*take_over)(TakeOverMoment) = nullptr) { set_lock_file_test_hooks({&now, take_over}); }
    ~LockFileClock() { set_lock_file_test_hooks({}); }
    LockFileClock(const LockFileClock&) = delete;
    LockFileClock& operator=(const LockFileClock&) = delete;

    static void pass(std::chrono::milliseconds time) { now_ += time; }
    static std::chrono::steady_clock::time_point now() { return now_; }

private:
    static inline std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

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
        const auto below = file_system_below(*root, {.save = kWait});

        const int other_open = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other_open, 0);
        std::unique_ptr<SaveFolder> holder;
        if (flock_refused) {
            auto held = below->open_folder(dir.path(), FolderMode::Reach);
            ASSERT_TRUE(held);
            holder = std::move(*held);
            ASSERT_TRUE(holder->lock_with_file(LockFor::Save));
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
// and fail while this process has not yet seen it stand unchanged for the stale age; then it is
// taken away, said in the log, and the save goes on. The time the file bears plays no part: one
// stamped long ago is not taken at first sight, one stamped ahead of the clock does not block
// longer.
TEST(SharedSaveFolder, ALockFileLeftByAGameKilledMidSaveBlocksSavesOnlyAFewSeconds) {
    const struct {
        const char* name;
        std::chrono::seconds stamped_ago;
    } cases[] = {{"as made", std::chrono::seconds(0)},
                 {"stamped an hour ago", std::chrono::hours(1)},
                 {"stamped a minute ahead", std::chrono::seconds(-60)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        if (c.stamped_ago.count() != 0) age(lock_file, c.stamped_ago);

        auto root = anvil::util::RootedFolder::open(dir.path().native());
        ASSERT_TRUE(root);
        const auto below = file_system_below(*root, {.save = std::chrono::milliseconds(50)});
        testing::FaultyFileSystem fs(*below);
        fs.fail_always(testing::FsOp::Lock, std::errc::no_lock_available);
        const LockFileClock clock;
        anvil::test_support::LogCapture log(vault_log());
        open.vault = numbered(3);
        for (const auto waited : {std::chrono::milliseconds(0), kStaleLockFileAge - std::chrono::milliseconds(1)}) {
            clock.pass(waited);
            const auto refused = save_open_vault(open, fs);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), VaultSaveError::WriteNewSave);
            EXPECT_EQ(writer_of(open.path), 1);
        }

        clock.pass(std::chrono::milliseconds(1));
        ASSERT_TRUE(save_open_vault(open, fs));
        EXPECT_EQ(writer_of(open.path), 3);
        EXPECT_FALSE(std::filesystem::exists(lock_file));
        const std::string held = "warning failed to write new save file: " + open.path +
                                 ": another process held the lock of its folder " + dir.path().native() +
                                 " for longer than a save waits (another copy of the game using the same saves?)";
        std::vector<std::string> said;
        // Said once for the folder in the whole run: the cases share the folder's name.
        if (&c == &cases[0])
            said.push_back("warning the file system of " + dir.path().native() +
                           " offers no file locks (No locks available): saves there keep two copies of the game "
                           "apart by the lock file .save.lock instead");
        said.insert(said.end(), {held, held,
                                 "warning took away the lock file " + lock_file.native() +
                                     ", which had stood unchanged for 5 s: a copy of the game stopped while saving"});
        EXPECT_EQ(log.lines(), said);
        EXPECT_EQ(anvil::test_support::folder_snapshot(dir.path()).size(), 1u);
    }
}

// The lock file's holder renews it at every step, so no one takes it away while it works; one
// that takes no step for the stale age loses it, its next step fails, and when it lets go it
// leaves the new holder's lock file alone.
TEST(SharedSaveFolder, ALockFileIsKeptFreshByItsHolderAndRemovedOnlyByIt) {
    testing::TempDir dir;
    const std::filesystem::path lock_file = dir.path() / ".save.lock";
    auto root = anvil::util::RootedFolder::open(dir.path().native());
    ASSERT_TRUE(root);
    const auto below = file_system_below(*root, {.save = std::chrono::milliseconds(20)});
    auto first = below->open_folder(dir.path(), FolderMode::Reach);
    auto second = below->open_folder(dir.path(), FolderMode::Reach);
    ASSERT_TRUE(first && second);
    const LockFileClock clock;
    ASSERT_TRUE((*first)->lock_with_file(LockFor::Save));
    // An hour back, so that the renewal below moves it whatever the clock's tick.
    age(lock_file, std::chrono::hours(1));

    EXPECT_EQ(lock_file_error(**second), lock_held_error());
    clock.pass(kStaleLockFileAge + std::chrono::seconds(1));
    ASSERT_TRUE((*first)->write_file("a.sav", testing::bytes_of("a")));
    EXPECT_EQ(lock_file_error(**second), lock_held_error());

    vault_log().set_level(spdlog::level::off);
    clock.pass(kStaleLockFileAge);
    EXPECT_TRUE((*second)->lock_with_file(LockFor::Save));
    vault_log().set_level(spdlog::level::info);
    const auto lost = (*first)->write_file("b.sav", testing::bytes_of("b"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), lock_lost_error());
    EXPECT_FALSE(std::filesystem::exists(dir / "b.sav"));
    first->reset();
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    second->reset();
    EXPECT_FALSE(std::filesystem::exists(lock_file));
    // The file written is all that is left: no lock file set aside when it was taken away.
    EXPECT_EQ(anvil::test_support::folder_snapshot(dir.path()).size(), 1u);
}

// What happens between a take-over's look at the lock file and its rename of it aside, and
// between that rename and its removal, decides what it removes. `Scene` holds the folders of the
// players, each standing for another copy of the game.
struct TakeOverScene {
    static inline SaveFolder* renewer = nullptr;       // renews the judged lock file after the look
    static inline SaveFolder* taker = nullptr;         // takes the judged lock file over after the look
    static inline SaveFolder* latecomer = nullptr;     // makes a lock file in the put-back gap
    static inline int calls = 0;
    static inline bool in_hook = false;

    static void at(TakeOverMoment moment) {
        if (in_hook) return;  // the taker's own take-over, run inside the first
        in_hook = true;
        ++calls;
        if (moment == TakeOverMoment::Judged && calls == 1) {
            if (renewer) {
                EXPECT_TRUE(renewer->write_file("renewed.sav", testing::bytes_of("r")));
            }
            if (taker) {
                EXPECT_TRUE(taker->lock_with_file(LockFor::Save));
            }
        }
        if (moment == TakeOverMoment::SetAside && latecomer) {
            EXPECT_TRUE(latecomer->lock_with_file(LockFor::Save));
        }
        in_hook = false;
    }
};

// A take-over removes only the lock file it judged, unchanged. A holder that renewed it between
// the look and the rename keeps it: it is put back. Another process that took it over in that gap
// keeps its own, put back too, unless a third made a lock file in the put-back gap: then exactly
// one holder remains, the third, and the one put out finds at its next step that it lost the lock.
TEST(SharedSaveFolder, ATakeOverRemovesOnlyTheLockFileItJudgedAndLeavesOneHolder) {
    enum class Scene { RenewedAfterTheLook, TakenOverAfterTheLook, TakenOverAndAThirdInThePutBackGap };
    for (const Scene scene :
         {Scene::RenewedAfterTheLook, Scene::TakenOverAfterTheLook, Scene::TakenOverAndAThirdInThePutBackGap}) {
        static const char* const kScene[] = {"renewed after the look", "taken over after the look",
                                             "taken over, and a third in the put-back gap"};
        SCOPED_TRACE(kScene[static_cast<int>(scene)]);
        testing::TempDir dir;
        const std::filesystem::path lock_file = dir.path() / ".save.lock";
        auto root = anvil::util::RootedFolder::open(dir.path().native());
        ASSERT_TRUE(root);
        const auto below = file_system_below(*root, {.save = std::chrono::milliseconds(20)});
        std::unique_ptr<SaveFolder> holder, waiter, taker, third;
        for (auto* folder : {&holder, &waiter, &taker, &third}) {
            auto opened = below->open_folder(dir.path(), FolderMode::Reach);
            ASSERT_TRUE(opened);
            *folder = std::move(*opened);
        }
        const LockFileClock clock(&TakeOverScene::at);
        TakeOverScene::calls = 0;
        TakeOverScene::renewer = scene == Scene::RenewedAfterTheLook ? holder.get() : nullptr;
        TakeOverScene::taker = scene != Scene::RenewedAfterTheLook ? taker.get() : nullptr;
        TakeOverScene::latecomer = scene == Scene::TakenOverAndAThirdInThePutBackGap ? third.get() : nullptr;

        ASSERT_TRUE(holder->lock_with_file(LockFor::Save));
        age(lock_file, std::chrono::hours(1));
        EXPECT_EQ(lock_file_error(*waiter), lock_held_error());
        clock.pass(kStaleLockFileAge);
        vault_log().set_level(spdlog::level::off);
        EXPECT_EQ(lock_file_error(*waiter), lock_held_error());
        vault_log().set_level(spdlog::level::info);
        EXPECT_GE(TakeOverScene::calls, 1);

        // Which of them may still take a step: exactly one.
        const auto steps = [&](SaveFolder& folder, const char* name) {
            auto written = folder.write_file(name, testing::bytes_of(name));
            if (!written) {
                EXPECT_EQ(written.error(), lock_lost_error()) << name;
            }
            return written.has_value();
        };
        const bool holder_steps = steps(*holder, "holder.sav");
        // Only those that took the lock: a folder without it takes its steps unchecked.
        const bool taker_steps = scene != Scene::RenewedAfterTheLook && steps(*taker, "taker.sav");
        const bool third_steps = scene == Scene::TakenOverAndAThirdInThePutBackGap && steps(*third, "third.sav");
        EXPECT_EQ(holder_steps, scene == Scene::RenewedAfterTheLook);
        EXPECT_EQ(taker_steps, scene == Scene::TakenOverAfterTheLook);
        EXPECT_EQ(third_steps, scene == Scene::TakenOverAndAThirdInThePutBackGap);
        EXPECT_TRUE(std::filesystem::exists(lock_file));

        for (auto* folder : {&holder, &waiter, &taker, &third}) folder->reset();
        TakeOverScene::renewer = TakeOverScene::taker = TakeOverScene::latecomer = nullptr;
        EXPECT_FALSE(std::filesystem::exists(lock_file));
        // Nothing set aside is left: only the files the steps wrote.
        for (const auto& [name, entry] : anvil::test_support::folder_snapshot(dir.path()))
            EXPECT_TRUE(name.ends_with(".sav")) << name;
    }
}

// No copy of the game makes a folder where the lock file goes. One that has stood there for the
// stale age is removed when empty, and then the save goes on; one that holds anything is left as
// it is, and the save fails saying so. Nothing is renamed aside.
TEST(SharedSaveFolder, AFolderWhereTheLockFileGoesIsRemovedOnlyWhenEmpty) {
    for (const bool holds_a_file : {false, true}) {
        SCOPED_TRACE(holds_a_file ? "holding a file" : "empty");
        testing::TempDir dir;
        OpenVault open{numbered(1), dir / "game.sav"};
        ASSERT_TRUE(save_open_vault(open, testing::whole_file_system()));
        const std::filesystem::path lock_file = dir.path() / ".save.lock";
        std::filesystem::create_directory(lock_file);
        if (holds_a_file) testing::write_text(lock_file / "kept", "kept");

        auto root = anvil::util::RootedFolder::open(dir.path().native());
        ASSERT_TRUE(root);
        const auto below = file_system_below(*root, {.save = std::chrono::milliseconds(20)});
        testing::FaultyFileSystem fs(*below);
        fs.fail_always(testing::FsOp::Lock, std::errc::no_lock_available);
        const LockFileClock clock;
        vault_log().set_level(spdlog::level::off);
        open.vault = numbered(2);
        EXPECT_FALSE(save_open_vault(open, fs));
        vault_log().set_level(spdlog::level::info);
        clock.pass(kStaleLockFileAge);
        anvil::test_support::LogCapture log(vault_log());
        const auto saved = save_open_vault(open, fs);
        if (holds_a_file) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), VaultSaveError::WriteNewSave);
            EXPECT_EQ(writer_of(open.path), 1);
            EXPECT_TRUE(std::filesystem::exists(lock_file / "kept"));
            EXPECT_EQ(log.lines(), std::vector<std::string>{"warning failed to write new save file: " + open.path +
                                                            ": could not lock its folder " + dir.path().native() +
                                                            ": a folder that is not empty stands where the folder's "
                                                            "lock file goes"});
        } else {
            ASSERT_TRUE(saved);
            EXPECT_EQ(writer_of(open.path), 2);
            EXPECT_FALSE(std::filesystem::exists(lock_file));
            EXPECT_EQ(log.lines(), std::vector<std::string>{"warning took away the empty folder " + lock_file.native() +
                                                            ", which had stood unchanged for 5 s where the lock file "
                                                            "goes"});
        }
        const auto left = anvil::test_support::folder_snapshot(dir.path());
        EXPECT_EQ(left.size(), holds_a_file ? 3u : 1u);  // the save, and the folder with its file
    }
}

// Where the file system refuses flock, saves and moves take the lock file instead, the log says
// so once for the folder, and nothing of the lock file is left. Any other failure of the lock
// still fails the save before it writes.
TEST(SharedSaveFolder, WhereFlockIsRefusedSavesTakeTheLockFileAndSaySoOnce) {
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
        EXPECT_FALSE(std::filesystem::exists(folder / kLockFileName));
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
