#include "anvil/util/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace anvil::util {

namespace {

Unexpected<FileError> failure(const std::string& path, int os_error, std::string reason) {
    return unexpected(FileError{path, os_error, std::move(reason)});
}

Unexpected<FileError> os_failure(const std::string& path, int os_error) {
    return failure(path, os_error, os_error_text(os_error));
}

// The refusal of `open_regular_at` in words. What the file is comes from a second look, which
// only picks the words: the refusal itself was decided on the descriptor. A socket cannot be
// opened at all (ENXIO) and is refused the same way.
Unexpected<FileError> open_failure(const std::string& path, int os_error) {
    struct stat st {};
    if ((os_error == EINVAL || os_error == ENXIO) && ::stat(path.c_str(), &st) == 0) {
        const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : nullptr;
        if (kind) return failure(path, EINVAL, std::string("it is ") + kind + ", not a regular file");
    }
    return os_failure(path, os_error);
}

}  // namespace

std::string FileError::message() const { return "`" + path + "`: " + reason; }

std::string os_error_text(int os_error) {
    return std::generic_category().message(os_error) + " (os error " + std::to_string(os_error) + ")";
}

Result<UniqueFd, FileError> open_regular_file(const std::string& path) {
    auto opened = open_regular_at(AT_FDCWD, path.c_str(), OpenLink::Follow);
    if (!opened) return open_failure(path, opened.error());
    return std::move(*opened);
}

template <class Buffer>
Result<Buffer, FileError> read_regular_file(const std::string& path, std::uint64_t max_size) {
    auto file = open_regular_file(path);
    if (!file) return unexpected(std::move(file).error());
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) return os_failure(path, errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_size)
        return failure(path, EFBIG,
                       "file of " + std::to_string(size) + " bytes is larger than the limit of " + std::to_string(max_size));
    // One byte past the size at opening shows growth without a second pass and keeps the
    // buffer exact for the usual file; one whose size says nothing (those of /proc say 0) grows
    // the buffer as it is read. Never past `max_size` + 1 bytes, enough to tell that the limit
    // was passed.
    const std::uint64_t ceiling = max_size == UINT64_MAX ? max_size : max_size + 1;
    constexpr std::uint64_t kStep = 4096;
    Buffer out;
    out.resize(static_cast<std::size_t>(std::min(ceiling, size > 0 ? size + 1 : kStep)));
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (out.size() >= ceiling) break;
            const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, kStep);
            out.resize(static_cast<std::size_t>(std::min(ceiling, grown)));
        }
        const ssize_t n = ::read(file->get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(path, errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > max_size) return failure(path, EFBIG, "file is larger than the limit of " + std::to_string(max_size));
    out.resize(used);
    return out;
}

template Result<std::string, FileError> read_regular_file(const std::string&, std::uint64_t);
template Result<std::vector<char>, FileError> read_regular_file(const std::string&, std::uint64_t);
template Result<std::vector<std::uint8_t>, FileError> read_regular_file(const std::string&, std::uint64_t);

}  // namespace anvil::util
