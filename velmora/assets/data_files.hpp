#pragma once
// The game-data files as JSON: every `GmDataFile` that was read from its ".json" file, parsed once
// at start-up and kept by asset name. Data read from ".bin" stays bytes in its asset and is not
// here; a ".json" file that does not parse is left out with a warning naming it.

#include <map>
#include <string>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/asset_database.hpp"

namespace velmora::assets {

struct DataFiles {
    std::map<std::string, anvil::stdlib::JsonValue, std::less<>> files;  // asset name → document

    const anvil::stdlib::JsonValue* find(std::string_view name) const {
        auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    }
};

// Parses the ".json" data files of `db` (none when the kind has no container). Of two assets with
// one name, the later in container order replaces the earlier. One that does not parse is also
// recorded as left out of `db`, so a later failure that names it points at its file; nothing else
// of `db` changes.
DataFiles read_data_files(kiln::kla::AssetDatabase& db);

}  // namespace velmora::assets
