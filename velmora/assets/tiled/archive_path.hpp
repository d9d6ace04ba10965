#pragma once
// Files of a Tiled map inside the asset archive. References between Tiled files are relative to
// the referring file, so a tileset of "rooms/x.tmx" may be asked for as "rooms/../tilesets/a.tsx";
// the path is normalised before the archive is asked, and may not leave the archive's root.

#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/zip_archive.hpp"

namespace velmora::assets {

struct TiledZipReaderErr {
    std::string message;
    bool operator==(const TiledZipReaderErr&) const = default;
};

// "." components dropped, ".." removing the component before it, empty components skipped. An
// error when the path is not UTF-8 ("path {:?} is not UTF-8") or a ".." climbs above the root
// ("path `{}` leaves the archive").
anvil::Result<std::string, TiledZipReaderErr> normalise_archive_path(std::string_view path);

// The bytes of the entry at the normalised `path`, or the archive's read error as text.
anvil::Result<kiln::kla::Bytes, TiledZipReaderErr> resolve_archive_path(const kiln::kla::ZipArchiveData& archive,
                                                                        std::string_view path, std::uint64_t max_size);

}  // namespace velmora::assets
