#pragma once
// The file-system steps that saving and the migration take, behind one small interface so that
// tests can fail any of them. Every step reports the operating system's error; none throws.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"
#include "vault/file.hpp"

namespace vault {

using FsResult = anvil::Result<void, std::error_code>;

struct DirEntry {
    std::string name;
    std::filesystem::path path;
    std::filesystem::file_type type;  // of the entry itself: links are not followed
};

struct DirListing {
    std::vector<DirEntry> entries;  // in the order the system lists them
    bool entry_failed = false;      // some entry could not be read and is missing
};

// An advisory lock (flock) on a folder, held until this is destroyed. Saves of one folder are
// serialised across processes by it; a process that ends lets it go.
class FolderLock {
public:
    FolderLock() = default;
    explicit FolderLock(anvil::util::UniqueFd fd) : fd_(std::move(fd)) {}

private:
    anvil::util::UniqueFd fd_;
};

enum class LockKind : uint8_t { Shared, Exclusive };

// How long taking a folder's lock waits for another process before it gives up.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10'000};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates the folder and every missing ancestor.
    virtual FsResult create_directories(const std::filesystem::path& dir) = 0;
    // Puts a new file holding all of `bytes` in the place of whatever the name held. A link there
    // (symbolic or hard) is replaced, never written through, so no file outside the folder changes.
    virtual FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) = 0;
    // Flushes a file's or a folder's data and metadata to the device (fsync).
    virtual FsResult sync(const std::filesystem::path& path) = 0;
    // Copies the bytes of `from` into a new file at `to`, which replaces whatever the name held
    // (as `write_file`).
    virtual FsResult copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Renames, replacing a file at `to`.
    virtual FsResult rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes a file, a link or an empty folder.
    virtual FsResult remove(const std::filesystem::path& path) = 0;
    // Removes a folder and everything in it; links inside are removed, never followed.
    virtual FsResult remove_all(const std::filesystem::path& path) = 0;
    // The entries of a folder.
    virtual anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) = 0;
    // Whether the path's metadata can be read, links followed; any failure counts as absent.
    virtual bool exists(const std::filesystem::path& path) = 0;
    // Opens a regular file for reading; anything else (a folder, a pipe, a device) is refused at
    // once, never waited on: EISDIR for a folder, EINVAL for the rest.
    virtual anvil::Result<File, std::error_code> open_read(const std::filesystem::path& file) = 0;
    // Takes the folder's lock, waiting for another holder at most the file system's lock wait;
    // after that the error is `std::errc::timed_out`.
    virtual anvil::Result<FolderLock, std::error_code> lock(const std::filesystem::path& dir, LockKind kind) = 0;
    // Whether a step so far failed because its path led out of the file system's root
    // (`outside_root_error()`): callers report that apart from the step's own failure.
    virtual bool led_outside() const { return false; }
};

// The operating system's file system, by path.
FileSystem& real_file_system();

// The file system below `root` only, acting by descriptor (anvil/util/rooted_folder.hpp): every
// path handed to it is absolute and at or below the root's path (in either of its spellings),
// and is walked from the root's descriptor at each step, so nothing another process swaps into
// the folder leads a step out of it. A path elsewhere, or one that a link leads out of the root,
// fails with `outside_root_error()`. The root must outlive it.
std::unique_ptr<FileSystem> file_system_below(const anvil::util::RootedFolder& root,
                                              std::chrono::milliseconds lock_wait = kDefaultLockWait);

// The error of a step on a path that leads out of the root of `file_system_below`.
std::error_code outside_root_error();

}  // namespace vault
