#include "velmora/assets/tiled/tiled_room.hpp"

#include <fmt/format.h>

namespace velmora::assets {

kiln::kla::KlaResult<TiledRoom> read_tiled_room(kiln::kla::DataFileContext& context) {
    return anvil::unexpected(kiln::kla::ErrorReport(
        fmt::format("cannot read the Tiled map `{}`: this build has no Tiled reader", context.meta_path.data_path("tmx"))));
}

}  // namespace velmora::assets
