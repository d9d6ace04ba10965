#pragma once
// A file system for tests: passes every step on to the real one, records the steps in order, and
// can fail a chosen step or stop everything after a number of steps, as a power cut would, and
// then throw away what was written but never synced.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "vault/file_system.hpp"

namespace vault::testing {

enum class FsOp : uint8_t {
    CreateDirectories, WriteFile, Sync, CopyFile, Rename, Remove, RemoveAll, List, Exists, OpenRead, Lock
};
std::string_view op_name(FsOp op);

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner = real_file_system()) : inner_(inner) {}

    // The `nth` call (1-based, counted from now) of `op` fails with `error` and does nothing.
    void fail(FsOp op, int nth = 1, std::errc error = std::errc::io_error);
    // After `steps` more steps that change something, every step fails and does nothing.
    void stop_after(size_t steps);
    // What a power cut does to files written or copied and not synced since: each loses its
    // second half. Call after a stop.
    void lose_unsynced_data();

    // The steps taken (not those refused after a stop), as "op path" or "op from -> to", paths
    // relative to `base` when below it.
    std::vector<std::string> trace(const std::filesystem::path& base = {}) const;
    // The steps that change something (all but `list`, `exists`, `open_read` and `lock`).
    size_t changing_steps() const { return changing_steps_; }

    FsResult create_directories(const std::filesystem::path& dir) override;
    FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) override;
    FsResult sync(const std::filesystem::path& path) override;
    FsResult copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FsResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FsResult remove(const std::filesystem::path& path) override;
    FsResult remove_all(const std::filesystem::path& path) override;
    anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) override;
    bool exists(const std::filesystem::path& path) override;
    anvil::Result<File, std::error_code> open_read(const std::filesystem::path& file) override;
    anvil::Result<FolderLock, std::error_code> lock(const std::filesystem::path& dir, LockKind kind) override;
    bool led_outside() const override { return inner_.led_outside(); }

private:
    struct Call {
        FsOp op;
        std::filesystem::path path;
        std::filesystem::path to;
    };
    struct Fault {
        FsOp op;
        int remaining;
        std::errc error;
    };
    // Decides whether a step may run; records it when it does.
    std::error_code admit(FsOp op, const std::filesystem::path& path, const std::filesystem::path& to = {});

    FileSystem& inner_;
    std::vector<Call> calls_;
    std::vector<Fault> faults_;
    std::map<FsOp, int> counts_;
    size_t changing_steps_ = 0;
    size_t stop_at_ = SIZE_MAX;
    bool stopped_ = false;
    std::map<std::filesystem::path, bool> unsynced_;  // files written or copied since their last sync
};

}  // namespace vault::testing
