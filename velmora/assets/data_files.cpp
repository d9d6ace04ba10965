#include "velmora/assets/data_files.hpp"

#include <string_view>

#include "anvil/stdlib/json_reader.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/log.hpp"

namespace velmora::assets {

DataFiles read_data_files(const kiln::kla::AssetDatabase& db) {
    DataFiles out;
    db.container<GmDataFile>().for_each([&](const kiln::kla::AssetEntry<GmDataFile>& entry) {
        if (!entry.payload.from_json || !entry.payload.bytes) return;
        const kiln::kla::Bytes& bytes = *entry.payload.bytes;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string_view name = entry.meta_path.asset_name();
        auto document = anvil::stdlib::read_json(text);
        if (!document) {
            assets_log().warn("the data file {} is not valid JSON and is left out: {}", name,
                              document.error().to_string());
            return;
        }
        out.files.insert_or_assign(std::string(name), std::move(*document));
    });
    return out;
}

}  // namespace velmora::assets
