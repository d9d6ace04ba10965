#pragma once
// The `trellis_points` module: the named points rooms carry (taken from the instances of their
// "TrellisPoints" layers), found by name or by position in any room, and listed for the whole
// game as "<room>/<point>".

#include <cstdint>
#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::trellis_points {

// The optional keys of a find result, as bit flags; bits above these are ignored.
enum TrellisPointDataRequest : uint8_t {
    ROOM_ID = 1,
    DIRECTION = 2,
    OBJECT_INDEX = 4,
    PROP_NAME = 8,
    NAME = 16,
};
inline constexpr uint8_t kAllRequests = ROOM_ID | DIRECTION | OBJECT_INDEX | PROP_NAME | NAME;

// The builtins of the module, in registration order.
std::span<const BuiltinRow> trellis_points_builtins();

}  // namespace velmora::runner::api::trellis_points

namespace velmora::runner::api::map_hubs {

// The `map_hubs` module: the hubs of a room's "MapHubs" object layer.
std::span<const BuiltinRow> map_hubs_builtins();

}  // namespace velmora::runner::api::map_hubs
