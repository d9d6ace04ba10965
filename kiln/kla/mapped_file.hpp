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
    // Maps the file at `path`; an empty file maps to an empty span. The error is the system's.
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
std::string os_error_text(int error);

}  // namespace kiln::kla
