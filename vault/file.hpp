#pragma once
// An open file descriptor that closes itself: what `Vault::decode` consumes.

#include <filesystem>
#include <system_error>
#include <utility>

#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"

namespace vault {

class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    explicit File(anvil::util::UniqueFd fd) : fd_(std::move(fd)) {}

    // Opens an existing regular file for reading; a folder (EISDIR), a pipe or a device (EINVAL)
    // is refused at once, never waited on.
    static anvil::Result<File, std::error_code> open_read(const std::filesystem::path& path);

    int fd() const { return fd_.get(); }
    bool is_open() const { return fd_.valid(); }
    void close() { fd_.reset(); }

private:
    anvil::util::UniqueFd fd_;
};

}  // namespace vault
