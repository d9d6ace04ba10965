#include "vault/file.hpp"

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
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return anvil::unexpected(std::error_code(errno, std::generic_category()));
    return File(fd);
}

}  // namespace vault
