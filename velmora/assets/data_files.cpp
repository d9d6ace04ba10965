/*
 * Turns each GmDataFile asset that was read from JSON into a parsed document kept by asset name. A
 * parse failure is warned about and collected as a left-out entry, and the collected entries are
 * handed to `db` once the walk is done.
 */
#include "velmora/assets/data_files.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "anvil/stdlib/json_reader.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/log.hpp"

namespace velmora::assets {

DataFiles read_data_files(kiln::kla::AssetDatabase& db) {
    DataFiles out;
    std::vector<kiln::kla::LeftOutMeta> left_out;
    db.container<GmDataFile>().for_each([&](const kiln::kla::AssetEntry<GmDataFile>& entry) {
        // Assets read from ".bin", or holding no bytes, are skipped without a word.
        if (!entry.payload.from_json || !entry.payload.bytes) return;
        const kiln::kla::Bytes& bytes = *entry.payload.bytes;
        // A view over the asset's own bytes, used only for the parse just below.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string_view name = entry.meta_path.asset_name();
        auto document = anvil::stdlib::read_json(text);
        if (!document) {
            const std::string path = entry.meta_path.data_path("json");
            assets_log().warn("the data file {} ({}) is not valid JSON and is left out: {}", name, path,
                              document.error().to_string());
            // Carries the meta path, the reason and the meta id, so a later failure naming this
            // asset can point at its file.
            left_out.push_back({entry.meta_path.path(), fmt::format("{} is not valid JSON: {}", path,
                                                                    document.error().to_string()),
                                entry.meta.id});
            return;
        }
        // insert_or_assign: of two assets with one name, the later in container order wins.
        out.files.insert_or_assign(std::string(name), std::move(*document));
    });
    db.record_left_out(std::move(left_out));
    return out;
}

}  // namespace velmora::assets
