// Random bytes as an asset archive: opening and reading every entry ends in data or an error
// with a message; nothing crashes, nothing reads outside the buffer, nothing inflates unbounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kiln/kla/zip_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiln::kla;
    auto archive = ZipArchiveData::from_bytes(Bytes(data, data + size));
    if (!archive) {
        if (archive.error().message().empty()) std::abort();
        return 0;
    }
    for (const ZipEntry& entry : (*archive)->entries()) {
        auto bytes = (*archive)->read_entry(entry);
        if (!(*archive)->find(entry.name)) std::abort();
        if (bytes && bytes->size() != entry.uncompressed_size) std::abort();
        if (!bytes && bytes.error().message().empty()) std::abort();
        (void)(*archive)->read_entry_text(entry);
    }
    return 0;
}
