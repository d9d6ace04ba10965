#pragma once
// The two room kinds. `VelmoraRoom` records each room at load time without reading its map (the
// static world data build reads every map afterwards, in parallel); with LOAD_DATA_NOW the map is
// read at once. `__NeverMade__` is the container of the built `GmRoom` records: its meta files
// never load, and the room build fills it after taking the `VelmoraRoom` container out.

#include <memory>
#include <optional>
#include <string_view>

#include "kiln/kla/asset_container.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/kind_loader.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"

namespace velmora::assets {

struct LoadingVelmoraRoom {
    std::optional<TiledRoom> tiled;  // absent until the map is read
};

struct VelmoraRoom {
    static constexpr std::string_view kind_name = "VelmoraRoom";
    using Shared = LoadingVelmoraRoom;
    std::shared_ptr<LoadingVelmoraRoom> room;
    std::shared_ptr<LoadingVelmoraRoom>& shared() { return room; }
    const std::shared_ptr<LoadingVelmoraRoom>& shared() const { return room; }
};

struct GmRoomAsset {
    static constexpr std::string_view kind_name = "__NeverMade__";
    using Shared = GmRoom;
    std::shared_ptr<GmRoom> room;
    std::shared_ptr<GmRoom>& shared() { return room; }
    const std::shared_ptr<GmRoom>& shared() const { return room; }
};

using VelmoraRoomContainer = kiln::kla::AssetContainer<VelmoraRoom>;
using GmRoomContainer = kiln::kla::AssetContainer<GmRoomAsset>;

LoadedEntry load_velmora_room(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                              std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);
// Checks the (empty) properties, then fails: "GmRoom does not support being deserialized".
LoadedEntry load_never_made(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                            std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_velmora_room_kind(kiln::kla::AssetKindRegistry& registry);
void register_never_made_kind(kiln::kla::AssetKindRegistry& registry);

// Removes the kind "VelmoraRoom" and its container from the database and returns the container;
// none when it is missing or of another type (which is dropped).
std::unique_ptr<VelmoraRoomContainer> take_velmora_room_container(kiln::kla::AssetDatabase& db);

// The `GmRoom` container, for the room build to fill; null when missing or of another type.
GmRoomContainer* gm_room_container(kiln::kla::AssetDatabase& db);

// Reads the map of every room that has none yet, in container order, each through a fresh reader
// of the source; the first error stops it.
kiln::kla::KlaResult<void> complete_room_loading(VelmoraRoomContainer& rooms, const kiln::kla::AssetLoader& loader);

// The container's completion step, `complete_room_loading` (found by the container interface).
kiln::kla::KlaResult<void> load_payload_images(VelmoraRoomContainer& rooms, const kiln::kla::AssetLoader& loader,
                                               kiln::kla::AssetDatabase& db);

}  // namespace velmora::assets
