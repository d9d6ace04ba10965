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

anvil::Result<void, ReplaceFileError> replace_file_at(int folder, const std::string& name,
                                                      std::string_view shown_path, unsigned mode, FileFill fill,
                                                      void* context) {
    std::string temp;
    std::string shown_temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string suffix = ".tmp-" + std::to_string(getpid()) + "-" +
                                   std::to_string(g_counter.fetch_add(1, std::memory_order_relaxed));
        temp = name + suffix;
        shown_temp = std::string(shown_path) + suffix;
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == kTemporaryNameAttempts))
            return anvil::unexpected(failure("cannot create", shown_temp, errno));
    }
    int err = fill(context, fd);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        ::unlinkat(folder, temp.c_str(), 0);
        return anvil::unexpected(failure("cannot write", shown_temp, err));
    }
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        err = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        return anvil::unexpected(failure("cannot replace", std::string(shown_path), err));
    }
    return {};
}

anvil::Result<void, ReplaceFileError> replace_file(const std::string& path, unsigned mode, FileFill fill,
                                                   void* context) {
    const size_t slash = path.rfind('/');
    const std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return anvil::unexpected(failure("cannot create", path + ".tmp", errno));
    auto replaced = replace_file_at(folder, name, path, mode, fill, context);
    ::close(folder);
    return replaced;
}

anvil::Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    auto replaced = replace_file(path, 0644, [bytes](int fd) { return write_all(fd, bytes); });
    if (!replaced) return anvil::unexpected(std::move(replaced.error().message));
    return {};
}

}  // namespace velmora::app
