#pragma once
// A file system for tests: passes every step on to the real one, records the steps in order, and
// can fail a chosen step or stop everything after a number of steps, as a power cut would, and
// then throw away what was written but never synced. The steps of a folder it opens are steps of
// the file system, counted and recorded with the folder's path joined to their names; a temporary
// of the process's own is recorded as "<base>.tmp-*", the same in every run.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "vault/file_system.hpp"
#include "vault/testing/whole_file_system.hpp"

namespace vault::testing {

enum class FsOp : uint8_t {
    CreateFolders, OpenFolder, Lock, LockFile, WriteFile, Sync, CopyFile, RemoveLeftovers, Rename, Remove, RemoveAll,
    List, Exists, OpenRead
};
std::string_view op_name(FsOp op);

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner = whole_file_system()) : inner_(inner) {}

    // The `nth` call (1-based, counted from now) of `op` fails with `error` and does nothing.
    void fail(FsOp op, int nth = 1, std::errc error = std::errc::io_error);
    // Every call of `op` from now fails with `error` and does nothing.
    void fail_always(FsOp op, std::errc error);
    // After `steps` more steps that change something, every step fails and does nothing.
    void stop_after(size_t steps);
    // Runs `action` right before the `nth` step from now (1-based, steps of every kind counted,
    // refused ones too): to change the files under a step that is about to run.
    void before_step(size_t nth, std::function<void()> action);
    // The same right before the `nth` call of `op` from now (1-based, refused ones too).
    void before_call(FsOp op, int nth, std::function<void()> action);
    // What a power cut does to files written or copied and not synced since: each loses its
    // second half (a link made afresh holds no data to lose). Call after a stop.
    void lose_unsynced_data();

    // The steps taken (not those refused), as "op path" or "op from -> to", paths relative to
    // `base` when below it. Opening a folder is "create_folders" when it makes what is missing.
    std::vector<std::string> trace(const std::filesystem::path& base = {}) const;
    // The steps that change something (all but opening a folder without making any, `lock`,
    // `exists`, `list` and `open_read`; `lock_file` makes a file, and counts).
    size_t changing_steps() const { return changing_steps_; }

    anvil::Result<std::unique_ptr<SaveFolder>, std::error_code> open_folder(const std::filesystem::path& dir,
                                                                            FolderMode mode) override;
    FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) override;
    FsResult remove(const std::filesystem::path& path) override;
    FsResult remove_all(const std::filesystem::path& path) override;
    anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) override;
    bool exists(const std::filesystem::path& path) override;
    anvil::Result<File, std::error_code> open_read(const std::filesystem::path& file) override;

private:
    friend class FaultyFolder;

    struct Call {
        FsOp op;
        std::filesystem::path path;
        std::filesystem::path to;
    };
    struct Fault {
        FsOp op;
        int remaining;  // the call that fails; 0 for every call
        std::errc error;
    };
    struct Hook {
        size_t step;
        std::function<void()> action;
    };
    struct CallHook {
        FsOp op;
        int call;
        std::function<void()> action;
    };
    // Decides whether a step may run; records it when it does.
    std::error_code admit(FsOp op, const std::filesystem::path& path, const std::filesystem::path& to = {});

    FileSystem& inner_;
    std::vector<Call> calls_;
    std::vector<Fault> faults_;
    std::vector<Hook> hooks_;
    std::vector<CallHook> call_hooks_;
    std::map<FsOp, int> counts_;
    std::map<FsOp, int> asked_;  // every call of each op, refused ones too
    size_t steps_ = 0;  // every step asked for
    size_t changing_steps_ = 0;
    size_t stop_at_ = SIZE_MAX;
    bool stopped_ = false;
    std::map<std::filesystem::path, bool> unsynced_;  // files written or copied since their last sync
};

}  // namespace vault::testing
