/*
 * Builds the world's static data, then checks every room's property overrides against what its
 * instances accept. Missing data-file and tunable-value holders are created first, so StaticWorld
 * can bind references to them. The override check runs even when the build failed, but the build's
 * error is the one returned.
 */
#include "velmora/startup/static_data.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/log.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/static_world/static_world.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/user_data.hpp"
#include "velmora/world/world.hpp"

namespace velmora::startup {

// The problem's reason closes the message, after the room's path, the property, the class, the
// object and the layer.
anvil::util::ErrorReport room_override_error(std::string_view room, const world::RoomOverrideProblem& problem) {
    return anvil::util::ErrorReport(fmt::format(
        "the room {} sets the property \"{}\" of the object {} (object {} of the layer \"{}\"), which the "
        "instance refuses: {}",
        room, problem.property, problem.class_name, problem.object, problem.layer, problem.reason));
}

kiln::kla::KlaResult<void> build_world_static_data(world::World& world) {
    world::GameData& data = *world.game_data;
    if (!data.data_files) data.data_files = std::make_shared<assets::DataFiles>();
    if (!data.tunable_values) data.tunable_values = std::make_shared<fiddle::FiddleValues>();
    static_world::StaticWorld parts{world.assets,     data.t2_runtime, data.map_finder,
                                    *data.data_files, data.localizer,  *data.tunable_values};
    kiln::kla::KlaResult<void> built = static_world::build_world_static_data(parts);
    std::optional<anvil::util::ErrorReport> refused;
    if (const assets::GmRoomContainer* rooms = assets::gm_room_container(world.assets)) {
        rooms->for_each([&](const kiln::kla::AssetEntry<assets::GmRoomAsset>& entry) {
            // Only the first refusal is kept: once one is set, later rooms are skipped, as are
            // entries whose payload holds no room.
            if (refused || !entry.payload.room) return;
            if (auto problem = world::check_room_overrides(world.assets, *entry.payload.room))
                refused = room_override_error(entry.meta_path.path(), *problem);
        });
    }
    // A build error takes priority over a refused override.
    if (!built) return built;
    if (refused) return anvil::unexpected(std::move(*refused));
    return {};
}

}  // namespace velmora::startup
