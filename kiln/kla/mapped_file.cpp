#include "kiln/kla/mapped_file.hpp"

#include <cerrno>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>

#include "anvil/util/regular_file.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

KlaResult<MappedFile> MappedFile::open(const std::string& path) {
    auto file = anvil::util::open_regular_file(path);
    if (!file) return anvil::unexpected(file_report(std::move(file).error()));
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->get(), 0);
    if (data == MAP_FAILED) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace kiln::kla
