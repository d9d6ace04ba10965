/*
 * Turns the error numbers from `open_regular_at` and from reading into FileError values that carry
 * the path and a text, and reads a whole regular file up to a size limit. A failed open with
 * EINVAL or ENXIO gets a second `stat` by path, used only to name the kind of file. A read checks
 * the size from `fstat` first and then relies on `read_all` to stop at the same limit.
 */
#include "anvil/util/regular_file.hpp"

#include "anvil/util/file_bytes.hpp"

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
    // `stat` follows links, as the open did; if it fails, or the type is none of those listed, the
    // system's own text is used.
    if ((os_error == EINVAL || os_error == ENXIO) && ::stat(path.c_str(), &st) == 0) {
        const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : nullptr;
        // ENXIO from a socket is reported as EINVAL, as for every other file that is not regular.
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
    // AT_FDCWD resolves a relative path from the current working directory.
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
    // Refusing here avoids reading at all, but the file can still grow, so `read_all` is given the
    // limit as well.
    if (size > max_size)
        return failure(path, EFBIG,
                       "file of " + std::to_string(size) + " bytes is larger than the limit of " + std::to_string(max_size));
    auto bytes = read_all<Buffer>(file->get(), max_size);
    // EFBIG at this point means the file grew past the limit after the size check.
    if (!bytes && bytes.error() == EFBIG)
        return failure(path, EFBIG, "file is larger than the limit of " + std::to_string(max_size));
    if (!bytes) return os_failure(path, bytes.error());
    return std::move(*bytes);
}

// The template is defined only in this file, so these three buffers are the only ones callers can
// link against.
template Result<std::string, FileError> read_regular_file(const std::string&, std::uint64_t);
template Result<std::vector<char>, FileError> read_regular_file(const std::string&, std::uint64_t);
template Result<std::vector<std::uint8_t>, FileError> read_regular_file(const std::string&, std::uint64_t);

}  // namespace anvil::util
