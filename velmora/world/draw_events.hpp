#pragma once
// The three draw passes of a world frame (DrawBegin, Draw, DrawEnd): each a list of what is to be
// drawn (instances, layer assets and tilemap layers), ordered by depth, then walked. Instances
// with a handler for the pass run it with the draw state lent; the rest are queued directly.

#include <cstdint>
#include <span>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "velmora/world/instance_id.hpp"
#include "velmora/world/object_event.hpp"

namespace velmora::world {

class World;
class DrawState;
struct ScriptHost;

enum class DrawEntryKind : std::uint8_t { LayerAsset = 0, TilemapLayer = 1, Instance = 2 };

// What an entry names: a layer asset's or a layer's index, or an instance id's bits.
struct DrawListEntry {
    DrawEntryKind kind = DrawEntryKind::Instance;
    std::uint64_t value = 0;

    static DrawListEntry instance(InstanceId id) { return {DrawEntryKind::Instance, to_bits(id)}; }
    static DrawListEntry layer_asset(std::uint64_t index) { return {DrawEntryKind::LayerAsset, index}; }
    static DrawListEntry tilemap_layer(std::uint64_t index) { return {DrawEntryKind::TilemapLayer, index}; }
    InstanceId instance_id() const {
        return InstanceId{std::uint32_t(value & 0xFFFFFFFFu), std::uint32_t(value >> 32)};
    }
};
static_assert(sizeof(DrawListEntry) == 16);

// Deeper entries (larger depth) come first; at equal depth the larger sequence. The sequence
// ranges keep the kinds apart: tilemap layers by index, then layer assets, then instances.
struct DrawListKey {
    std::int16_t depth = 0;
    std::uint64_t sequence = 0;
    friend constexpr bool operator==(DrawListKey, DrawListKey) = default;
};

inline constexpr std::uint64_t kLayerAssetSequenceBase = 0x5555555555555555ull;
inline constexpr std::uint64_t kInstanceSequenceBase = 0xAAAAAAAAAAAAAAAAull;

// The entry's key, resolving it again: a stale instance stops the program ("no such id in
// `IdMap`"), a missing layer or layer asset too ("invalid key").
DrawListKey draw_list_key(const World& world, DrawListEntry entry);

struct KeyedDrawEntry {
    DrawListKey key;
    DrawListEntry entry;
};

// The frame's three lists, kept between frames so that building them allocates nothing once
// they have grown.
struct DrawLists {
    std::vector<KeyedDrawEntry> begin, draw, end;
    std::vector<KeyedDrawEntry> scratch;  // the sort's

    DrawLists();
    void clear();
};

// Fills the lists from a snapshot of the active instances (slot order), the layers and the layer
// assets, then sorts each.
void build_draw_lists(const World& world, std::span<const InstanceId> snapshot, DrawLists& lists);

// Descending by depth, then by sequence. Keys within one list are unique, so the order is that of
// a stable sort. `scratch` is working space.
void sort_draw_list(std::vector<KeyedDrawEntry>& list, std::vector<KeyedDrawEntry>& scratch);

// What a draw list's walk needs beside the World.
struct DrawRun {
    ScriptHost& host;
    DrawState& draw_state;
};

}  // namespace velmora::world
