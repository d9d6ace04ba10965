#include "vault/file.hpp"

#include "anvil/util/rooted_folder.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vault {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() { close(); }

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

anvil::Result<File, std::error_code> File::open_read(const std::filesystem::path& path) {
    auto opened = anvil::util::open_regular_at(AT_FDCWD, path.c_str(), anvil::util::OpenLink::Follow);
    if (!opened) return anvil::unexpected(std::error_code(opened.error(), std::generic_category()));
    return File(opened->release());
}

}  // namespace vault
