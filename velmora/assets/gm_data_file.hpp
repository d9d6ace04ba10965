#pragma once
// The `GmDataFile` kind: a file of game data that scripts read as raw bytes. The meta file has no
// properties; the data lies beside it as "<name>.json", or as "<name>.bin" when the JSON file
// cannot be read. The bytes are kept as stored: neither parsed nor checked.

#include <memory>
#include <string_view>

#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "velmora/assets/kind_loader.hpp"

namespace velmora::assets {

struct GmDataFile {
    static constexpr std::string_view kind_name = "GmDataFile";
    using Shared = kiln::kla::Bytes;
    std::shared_ptr<kiln::kla::Bytes> bytes;
    bool from_json = true;  // read from "<name>.json" (else from "<name>.bin")
    std::shared_ptr<kiln::kla::Bytes>& shared() { return bytes; }
    const std::shared_ptr<kiln::kla::Bytes>& shared() const { return bytes; }
};

// The bytes of "<name>.json", else of "<name>.bin" (a ".json" that is there but cannot be read
// is warned about with its path and the system's reason). When neither can be read, a file that
// is there fails with its path and reason; when neither is there, `No file "<name>.json"or
// "<name>.bin"` with the asset name alone.
kiln::kla::KlaResult<kiln::kla::Bytes> load_gm_data_file(kiln::kla::DataFileContext& context);

LoadedEntry load_gm_data_file_kind(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                                   std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_gm_data_file_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets
