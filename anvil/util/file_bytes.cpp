#include "anvil/util/file_bytes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace anvil::util {

template <class Buffer>
Result<Buffer, int> read_all(int fd, std::uint64_t max_size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unexpected(errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_size) return unexpected(EFBIG);
    // One byte past the size at opening shows growth without a second pass and keeps the buffer
    // exact for the usual file; one whose size says nothing (those of /proc say 0) grows the
    // buffer as it is read. Never past `max_size` + 1 bytes, enough to tell that the limit was
    // passed.
    const std::uint64_t ceiling = max_size == UINT64_MAX ? max_size : max_size + 1;
    constexpr std::uint64_t kStep = 65536;
    Buffer out;
    out.resize(static_cast<std::size_t>(std::min(ceiling, size > 0 ? size + 1 : kStep)));
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (out.size() >= ceiling) break;
            const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, kStep);
            out.resize(static_cast<std::size_t>(std::min(ceiling, grown)));
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > max_size) return unexpected(EFBIG);
    out.resize(used);
    return out;
}

template Result<std::string, int> read_all(int, std::uint64_t);
template Result<std::vector<char>, int> read_all(int, std::uint64_t);
template Result<std::vector<std::uint8_t>, int> read_all(int, std::uint64_t);

int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int copy_all(int in, int out) {
    constexpr std::size_t kChunk = 128 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int written = write_all(out, std::string_view(buffer.get(), static_cast<std::size_t>(n))))
            return written;
    }
}

}  // namespace anvil::util
