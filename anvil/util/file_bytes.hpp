#pragma once
// Moving the bytes of open files: every byte of a file read into memory, every byte of a buffer
// written out, and one file's bytes copied into another. Each retries an interrupted call, and
// none leaves a partial result that looks whole: a file that grows past the limit while it is
// read is refused, a short write is an error.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"

namespace anvil::util {

// Every byte from `fd`'s position to its end. A file that holds more than `max_size` bytes is
// refused with EFBIG, whether it was that large at the start or grew while being read; the
// system's error number otherwise. `Buffer` is one of std::string, std::vector<char> and
// std::vector<std::uint8_t>.
template <class Buffer>
Result<Buffer, int> read_all(int fd, std::uint64_t max_size);

// Writes every byte of `bytes` to `fd`; 0 or the system's error number.
int write_all(int fd, std::string_view bytes);

// Copies every byte from `in`'s position to its end onto `out`; 0 or the system's error number.
// The buffer it copies through is allocated before anything is read or written.
int copy_all(int in, int out);

}  // namespace anvil::util
