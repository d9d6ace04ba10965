/*
 * Opens a path, from the working directory and following links, as a readable regular file,
 * reporting failure as a generic errno code.
 */
#include "vault/file.hpp"

#include <fcntl.h>

namespace vault {

anvil::Result<File, std::error_code> File::open_read(const std::filesystem::path& path) {
    auto opened = anvil::util::open_regular_at(AT_FDCWD, path.c_str(), anvil::util::OpenLink::Follow);
    if (!opened) return anvil::unexpected(std::error_code(opened.error(), std::generic_category()));
    return File(std::move(*opened));
}

}  // namespace vault
