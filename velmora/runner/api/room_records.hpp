#pragma once
// The static room records as the builtins reach them: by the room's asset id (a script integer
// taken as its 64 bits) in the World's asset database, with the meta path that names the room.

#include <cstdint>
#include <string_view>

#include "kiln/kla/asset_database.hpp"
#include "velmora/assets/rooms.hpp"

namespace velmora::runner::api {

using RoomEntry = kiln::kla::AssetEntry<assets::GmRoomAsset>;

// The room record entry of `id`, or null when no room has that id.
inline const RoomEntry* find_room(const kiln::kla::AssetDatabase& db, int64_t id) {
    return db.get<assets::GmRoomAsset>(kiln::kla::AssetId(uint64_t(id)));
}

// The asset kind that a room id names, in `InvalidId` messages.
inline constexpr std::string_view kRoomKind = "VelmoraRoom";

}  // namespace velmora::runner::api
