/*
 * Loads the two room kinds and moves rooms from load time to the room build. `load_velmora_room`
 * records each room, reading its Tiled map only under LOAD_DATA_NOW, and `complete_room_loading`
 * later reads every map still missing. `take_velmora_room_container` removes the `VelmoraRoom`
 * kind and its container and hands the container to the caller. `gm_room_container` only looks up
 * the container the build fills. `load_never_made` makes the `__NeverMade__` kind's meta files
 * fail once their properties check.
 */
#include "velmora/assets/rooms.hpp"

namespace velmora::assets {

using kiln::kla::KlaResult;

LoadedEntry load_velmora_room(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                              std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<kiln::kla::NoAssetProperties>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](kiln::kla::NoAssetProperties, kiln::kla::DataFileContext& context,
           kiln::kla::LoadFlags flags) -> KlaResult<VelmoraRoom> {
            auto room = std::make_shared<LoadingVelmoraRoom>();
            // Without the flag the room is kept with no map, and `complete_room_loading` reads it
            // afterwards.
            if (kiln::kla::has_flag(flags, kiln::kla::LOAD_DATA_NOW)) {
                // The Tiled reader's files are not the room's source files.
                kiln::kla::DataFileContext map_context(context.reader, context.meta_path, false);
                auto tiled = read_tiled_room(map_context);
                // A map that fails to read fails this room's load as a whole.
                if (!tiled) return anvil::unexpected(std::move(tiled).error());
                room->tiled = std::move(*tiled);
            }
            return VelmoraRoom{std::move(room)};
        });
}

LoadedEntry load_never_made(std::unique_ptr<kiln::kla::BinaryReader>, kiln::kla::MetaProperties, std::string text,
                            kiln::kla::MetaPath, kiln::kla::LoadFlags) {
    // The properties are parsed first, so a malformed meta file reports its parse error instead of
    // the fixed message.
    auto props = kiln::kla::parse_asset_properties<kiln::kla::NoAssetProperties>(text);
    if (!props) return anvil::unexpected(std::move(props).error());
    return anvil::unexpected(anvil::util::ErrorReport("GmRoom does not support being deserialized"));
}

void register_velmora_room_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<VelmoraRoom>(registry, &load_velmora_room);
}

void register_never_made_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<GmRoomAsset>(registry, &load_never_made);
}

std::unique_ptr<VelmoraRoomContainer> take_velmora_room_container(kiln::kla::AssetDatabase& db) {
    kiln::kla::AssetKindRegistry& registry = db.registry();
    registry.unregister_kind(VelmoraRoom::kind_name);
    std::unique_ptr<kiln::kla::ErasedAssetContainer> taken = registry.take_container(typeid(VelmoraRoom));
    // The kind is already unregistered at this point, whatever happens. A container of another
    // type is destroyed with `taken` when the function returns.
    if (!taken || taken->type_id() != typeid(VelmoraRoomContainer)) return nullptr;
    // The type check above is what makes this static cast valid; ownership moves from the erased
    // pointer to the typed one.
    return std::unique_ptr<VelmoraRoomContainer>(static_cast<VelmoraRoomContainer*>(taken.release()));
}

GmRoomContainer* gm_room_container(kiln::kla::AssetDatabase& db) {
    // Only looks the container up: it stays in the registry, which keeps owning it.
    kiln::kla::ErasedAssetContainer* found = db.registry().find_container(typeid(GmRoomAsset));
    if (!found || found->type_id() != typeid(GmRoomContainer)) return nullptr;
    return static_cast<GmRoomContainer*>(found);
}

KlaResult<void> complete_room_loading(VelmoraRoomContainer& rooms, const kiln::kla::AssetLoader& loader) {
    // Holds the first error. The callback's early return then skips every later entry, and rooms
    // already read keep their maps.
    std::optional<anvil::util::ErrorReport> error;
    rooms.for_each_mut([&](kiln::kla::AssetEntry<VelmoraRoom>& entry) {
        if (error || entry.payload.room->tiled) return;
        // A fresh reader for each room, destroyed at the end of that room's callback.
        const std::unique_ptr<kiln::kla::BinaryReader> reader = loader.binary_reader();
        kiln::kla::DataFileContext context(*reader, entry.meta_path, false);
        auto tiled = read_tiled_room(context);
        if (!tiled) error = std::move(tiled).error();
        else entry.payload.room->tiled = std::move(*tiled);
    });
    if (error) return anvil::unexpected(std::move(*error));
    return {};
}

KlaResult<void> load_payload_images(VelmoraRoomContainer& rooms, const kiln::kla::AssetLoader& loader,
                                    kiln::kla::AssetDatabase&) {
    return complete_room_loading(rooms, loader);
}

}  // namespace velmora::assets
