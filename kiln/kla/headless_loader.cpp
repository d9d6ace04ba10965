#include "kiln/kla/headless_loader.hpp"

namespace kiln::kla {

KlaResult<Bytes> HeadlessBinaryReader::read(std::string_view) const {
    return anvil::unexpected(anvil::util::ErrorReport("HeadlessLoader cannot load any files!"));
}

KlaResult<MetaPathData> HeadlessLoader::load_meta_path_data(MetaPath) const {
    return anvil::unexpected(anvil::util::ErrorReport("HeadlessLoader cannot load meta_path_data"));
}

}  // namespace kiln::kla
