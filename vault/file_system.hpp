#pragma once
// The file-system steps that saving and the migration take, behind one small interface so that
// tests can fail any of them. Every step reports the operating system's error; none throws.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "anvil/util/result.hpp"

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
};

// The operating system's file system.
FileSystem& real_file_system();

}  // namespace vault
