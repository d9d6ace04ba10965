#pragma once
// Where the game's content comes from: the asset folder, or the zip archive of it beside it. The
// archive is used whenever something exists at its path, even beside an existing folder; an
// archive that then cannot be opened is the error (there is no fallback to the folder).

#include <string>

#include "kiln/kla/asset_database.hpp"

namespace velmora::assets {

// The root with its extension set to "zip": "assets" → "assets.zip", "data.old" → "data.zip",
// ".hidden" → ".hidden.zip". A root without a last name component is returned unchanged.
std::string archive_path_for(const std::string& root);

// Opens the archive or the folder, builds the database with the game's kinds, loads every asset
// (a failed asset is logged and skipped) and adds the built-in assets.
kiln::kla::KlaResult<kiln::kla::AssetDatabase> open_asset_source(std::string root);

}  // namespace velmora::assets
