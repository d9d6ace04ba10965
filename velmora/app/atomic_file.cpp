#include "velmora/app/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora::app {

namespace {

std::atomic<uint64_t> g_counter{0};

std::string failure(std::string_view what, const std::string& path, int err) {
    return std::string(what) + " `" + path + "`: " + std::strerror(err);
}

}  // namespace

anvil::Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp-" + std::to_string(getpid()) + "-" +
                             std::to_string(g_counter.fetch_add(1, std::memory_order_relaxed));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return anvil::unexpected(failure("cannot create", temp, errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return anvil::unexpected(failure("cannot write", temp, err));
        }
        done += static_cast<size_t>(n);
    }
    int err = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return anvil::unexpected(failure("cannot write", temp, err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        return anvil::unexpected(failure("cannot replace", path, err));
    }
    return {};
}

}  // namespace velmora::app
