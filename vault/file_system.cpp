#include "vault/file_system.hpp"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

FsResult write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return anvil::unexpected(last_error());
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

// A new, empty file at `path` in place of whatever was there. The old name is unlinked and the
// file created exclusively, so a link in its place (symbolic, or a hard link that shares its file
// with a name outside the folder) is dropped, never opened and written through. Only the names a
// save writes from scratch come here (N, O, the migration's temporary and marker).
int create_fresh(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

// Closes once; a failed close is a failed write (delayed write errors show up there).
FsResult close_checked(int fd) {
    if (::close(fd) != 0 && errno != EINTR) return anvil::unexpected(last_error());
    return {};
}

class RealFileSystem final : public FileSystem {
public:
    FsResult create_directories(const std::filesystem::path& dir) override {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return anvil::unexpected(ec);
        return {};
    }

    FsResult write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) override {
        const int fd = create_fresh(file);
        if (fd < 0) return anvil::unexpected(last_error());
        FsResult written = write_all(fd, bytes.data(), bytes.size());
        if (!written) {
            ::close(fd);
            return written;
        }
        return close_checked(fd);
    }

    FsResult sync(const std::filesystem::path& path) override {
        const int fd = open_retrying(path.c_str(), O_RDONLY);
        if (fd < 0) return anvil::unexpected(last_error());
        if (::fsync(fd) != 0) {
            const std::error_code ec = last_error();
            ::close(fd);
            return anvil::unexpected(ec);
        }
        return close_checked(fd);
    }

    FsResult copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
        const int in = open_retrying(from.c_str(), O_RDONLY);
        if (in < 0) return anvil::unexpected(last_error());
        const int out = create_fresh(to);
        if (out < 0) {
            const std::error_code ec = last_error();
            ::close(in);
            return anvil::unexpected(ec);
        }
        std::vector<uint8_t> buffer(128 * 1024);
        FsResult result;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                result = anvil::unexpected(last_error());
                break;
            }
            if (n == 0) break;
            result = write_all(out, buffer.data(), static_cast<size_t>(n));
            if (!result) break;
        }
        ::close(in);
        if (!result) {
            ::close(out);
            return result;
        }
        return close_checked(out);
    }

    FsResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove(const std::filesystem::path& path) override {
        if (::remove(path.c_str()) != 0) return anvil::unexpected(last_error());
        return {};
    }

    FsResult remove_all(const std::filesystem::path& path) override {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec) return anvil::unexpected(ec);
        return {};
    }

    anvil::Result<DirListing, std::error_code> list(const std::filesystem::path& dir) override {
        std::error_code ec;
        std::filesystem::directory_iterator it(dir, ec);
        if (ec) return anvil::unexpected(ec);
        DirListing listing;
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code type_ec;
            const std::filesystem::file_status status = it->symlink_status(type_ec);
            if (type_ec) {
                listing.entry_failed = true;
                continue;
            }
            listing.entries.push_back({it->path().filename().native(), it->path(), status.type()});
        }
        if (ec) listing.entry_failed = true;
        return listing;
    }

    bool exists(const std::filesystem::path& path) override {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
};

}  // namespace

FileSystem& real_file_system() {
    static RealFileSystem fs;
    return fs;
}

}  // namespace vault
