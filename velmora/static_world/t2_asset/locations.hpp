#pragma once
// The dialogue's places: every location of "locations" with the trellis points of its room, and
// the location descriptions ("t2_location_descriptions"): which zone each point lies in, and the
// points allowed to overlap.

#include <string>

#include "kiln/kla/asset_database.hpp"
#include "t2/program/program.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/static_world/t2_asset/collection.hpp"

namespace velmora::static_world::t2_asset {

// Room asset name → its trellis points.
using RoomTable = t2::NameMap<const assets::TrellisPointTable*>;

// The trellis points of every built room of the database, by room asset name.
RoomTable rooms_by_name(const kiln::kla::AssetDatabase& db);

// Every member of "locations" but "default" whose room exists ("rm_{name}" unless `gm_room` names
// it); a location without its room is left out. A point name met twice in one set is a problem.
LoadResult<t2::NameMap<t2::LocationRecord>> build_locations(const FiddleValues& values, const RoomTable& rooms,
                                                            Collection& collection);

struct LocationDescriptors {
    t2::NameMap<std::string> zones;  // point path or "personal/{npc}" → zone path, point path or NPC key
    t2::NameSet allowed_overlaps;
};

// Reads "t2_location_descriptions". An unknown point in a zone is a problem; an unknown location,
// a point in two zones, an overlap without '/' or naming an unknown location or point end the load.
LoadResult<LocationDescriptors> build_location_descriptors(const FiddleValues& values,
                                                           const t2::NameMap<t2::NpcRecord>& npcs,
                                                           const t2::NameMap<t2::LocationRecord>& locations,
                                                           Collection& collection);

}  // namespace velmora::static_world::t2_asset
