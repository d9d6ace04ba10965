#pragma once
// Reading a file that comes from outside the program (settings, assets, system files) by its
// path, without ever waiting on something that is not a regular file. Opening a FIFO for reading
// waits for a writer, a device can yield bytes without end, and a folder opens and fails only on
// the first read (through an ifstream, libstdc++ throws there). `open_regular_at` opens without
// blocking, tests the type on the descriptor and refuses anything but a regular file; this adds
// the error as a text that names the file and what it is, and the read of a whole file.
//
//   auto text = anvil::util::read_regular_file<std::string>(path, 1 << 20);
//   if (!text) log.warn("{}", text.error().message());  // "`/d/settings.json`: Is a directory (os error 21)"

#include <cstdint>
#include <string>

#include "anvil/util/result.hpp"
#include "anvil/util/rooted_folder.hpp"

namespace anvil::util {

// Why a file could not be opened or read.
struct FileError {
    std::string path;
    // The system's error number (ENOENT, EACCES, ...); EISDIR for a folder, EINVAL for any other
    // file that is not regular (a FIFO, a device, a socket), EFBIG for a file over the size limit.
    int os_error = 0;
    // The cause alone: "No such file or directory (os error 2)", "it is a FIFO, not a regular
    // file", "file of 70 bytes is larger than the limit of 64".
    std::string reason;

    // The file and the cause: "`/d/settings.json`: Is a directory (os error 21)".
    std::string message() const;
};

// The system's text for an error number: "No such file or directory (os error 2)".
std::string os_error_text(int os_error);

// The regular file at `path` (links followed), open for reading with blocking reads and
// close-on-exec; anything else is refused without being waited on or read.
Result<UniqueFd, FileError> open_regular_file(const std::string& path);

// Every byte of the regular file at `path`. A file of more than `max_size` bytes is refused
// (EFBIG), whether it was that large when opened or grew while being read. `Buffer` is one of
// std::string, std::vector<char> and std::vector<std::uint8_t>.
template <class Buffer>
Result<Buffer, FileError> read_regular_file(const std::string& path, std::uint64_t max_size);

}  // namespace anvil::util
