#pragma once
// A whole file mapped read-only into memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kiln/kla/kla_result.hpp"

namespace kiln::kla {

class MappedFile {
public:
    // Maps the regular file at `path`; an empty file maps to an empty span. Anything else (a
    // folder, a FIFO, a device) is refused without waiting on it
    // (`anvil::util::open_regular_file`); the error is a `file_report`.
    static KlaResult<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The system's text for an errno value: "No such file or directory (os error 2)".
using anvil::util::os_error_text;

}  // namespace kiln::kla
