#include "kiln/kla/headless_loader.hpp"

#include <cerrno>

namespace kiln::kla {

// A source without files: every file asked for is missing, so loaders fall back as they would
// for any absent file.
KlaResult<Bytes> HeadlessBinaryReader::read(std::string_view path, std::uint64_t) const {
    return anvil::unexpected(file_report({std::string(path), ENOENT, "HeadlessLoader cannot load any files!"}));
}

KlaResult<MetaPathData> HeadlessLoader::load_meta_path_data(MetaPath) const {
    return anvil::unexpected(anvil::util::ErrorReport("HeadlessLoader cannot load meta_path_data"));
}

}  // namespace kiln::kla
