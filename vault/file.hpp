#pragma once
// An open file descriptor that closes itself: what `Vault::decode` consumes.

#include <filesystem>
#include <system_error>
#include <utility>

#include "anvil/util/result.hpp"

namespace vault {

class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing regular file for reading; a folder (EISDIR), a pipe or a device (EINVAL)
    // is refused at once, never waited on.
    static anvil::Result<File, std::error_code> open_read(const std::filesystem::path& path);

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

}  // namespace vault
