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

// A name taken by something else (perhaps put there on purpose) is passed over for the next one.
constexpr int kTemporaryNameAttempts = 16;

ReplaceFileError failure(std::string_view what, const std::string& path, int err) {
    return {err, std::string(what) + " `" + path + "`: " + std::strerror(err)};
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

anvil::Result<void, ReplaceFileError> replace_file(const std::string& path, unsigned mode, FileFill fill,
                                                   void* context) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(getpid()) + "-" +
               std::to_string(g_counter.fetch_add(1, std::memory_order_relaxed));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == kTemporaryNameAttempts))
            return anvil::unexpected(failure("cannot create", temp, errno));
    }
    int err = fill(context, fd);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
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

anvil::Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    auto replaced = replace_file(path, 0644, [bytes](int fd) { return write_all(fd, bytes); });
    if (!replaced) return anvil::unexpected(std::move(replaced.error().message));
    return {};
}

}  // namespace velmora::app
