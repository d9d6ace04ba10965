#include "velmora/world/draw_events.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/tilemap_draw.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

bool shown(const RoomLayer& layer) { return layer.state == LayerState::Active && layer.visible; }

// An instance is drawn when it is active and visible and, on a layer, that layer is active and
// visible; the layer must exist.
bool instance_shown(const World& world, const Instance& inst) {
    if (!inst.is_active() || !inst.visible) return false;
    return !inst.placement.is_layer() || shown(world.layer(inst.placement.layer));
}

bool has_handler(const Instance& inst, ObjectEvent event) { return !inst.events[slot_of(event)].empty(); }

KeyedDrawEntry keyed(const World& world, DrawListEntry entry) { return {draw_list_key(world, entry), entry}; }

}  // namespace

DrawListKey draw_list_key(const World& world, DrawListEntry entry) {
    switch (entry.kind) {
    case DrawEntryKind::Instance: {
        const Instance& inst = world.instance(entry.instance_id());
        return {world.depth_of(inst), saturating_add(entry.value, kInstanceSequenceBase)};
    }
    case DrawEntryKind::LayerAsset: {
        const LayerAsset& asset = world.layer_assets[entry.value];
        return {world.layer(asset.layer).depth, saturating_add(entry.value, kLayerAssetSequenceBase)};
    }
    case DrawEntryKind::TilemapLayer: return {world.layer(entry.value).depth, entry.value};
    }
    anvil::fatal("internal error: entered unreachable code");
}

DrawLists::DrawLists() {
    begin.reserve(16);
    draw.reserve(16);
    end.reserve(16);
}

void DrawLists::clear() {
    begin.clear();
    draw.clear();
    end.clear();
}

namespace {

bool before(const KeyedDrawEntry& a, const KeyedDrawEntry& b) {
    return a.key.depth != b.key.depth ? a.key.depth > b.key.depth : a.key.sequence > b.key.sequence;
}

uint32_t depth_digit(const KeyedDrawEntry& e, int shift) {
    // Deeper first: the digits of the depth offset to unsigned, counted from the top bucket.
    return 255u - ((uint32_t(uint16_t(e.key.depth) ^ 0x8000u) >> shift) & 0xFFu);
}

// One stable counting pass on a byte of the depth, from `from` into `to`.
void depth_pass(std::span<const KeyedDrawEntry> from, std::span<KeyedDrawEntry> to, int shift) {
    std::array<uint32_t, 257> start{};
    for (const KeyedDrawEntry& e : from) ++start[depth_digit(e, shift) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    for (const KeyedDrawEntry& e : from) to[start[depth_digit(e, shift)]++] = e;
}

}  // namespace

void sort_draw_list(std::vector<KeyedDrawEntry>& list, std::vector<KeyedDrawEntry>& scratch) {
    if (list.size() < 2) return;
    // Lists are built with ascending sequences within each kind, kinds in ascending order; reversed,
    // the entries of one depth mostly come in their final order already. A stable sort on the
    // depth then leaves only runs that need sorting (instances of different generations).
    std::reverse(list.begin(), list.end());
    scratch.resize(list.size());
    depth_pass(list, scratch, 0);
    depth_pass(scratch, list, 8);
    for (auto run = list.begin(); run != list.end();) {
        auto end = std::find_if(run, list.end(), [&](const KeyedDrawEntry& e) { return e.key.depth != run->key.depth; });
        if (!std::is_sorted(run, end, before)) std::sort(run, end, before);
        run = end;
    }
}

void build_draw_lists(const World& world, std::span<const InstanceId> snapshot, DrawLists& lists) {
    lists.clear();
    // The Draw list's entries in ascending sequence (the sort relies on it for speed, not for its
    // result): tilemap layers, layer assets on a shown layer (one whose layer is gone is left
    // out), then the instances.
    world.layers.for_each([&](uint64_t index, const RoomLayer& layer) {
        if (shown(layer) && layer.tilemap) lists.draw.push_back(keyed(world, DrawListEntry::tilemap_layer(index)));
    });
    world.layer_assets.for_each([&](uint64_t index, const LayerAsset& asset) {
        if (asset.state != LayerAssetState::Alive || !asset.visible) return;
        const RoomLayer* layer = world.layers.get(asset.layer);
        if (layer && shown(*layer)) lists.draw.push_back(keyed(world, DrawListEntry::layer_asset(index)));
    });
    for (const InstanceId id : snapshot) {
        const Instance& inst = world.instance(id);
        if (!instance_shown(world, inst)) continue;
        const DrawListEntry named = DrawListEntry::instance(id);
        const KeyedDrawEntry entry{{world.depth_of(inst), saturating_add(named.value, kInstanceSequenceBase)}, named};
        if (has_handler(inst, ObjectEvent::DrawBegin)) lists.begin.push_back(entry);
        if (has_handler(inst, ObjectEvent::DrawEnd)) lists.end.push_back(entry);
        lists.draw.push_back(entry);
    }
    sort_draw_list(lists.begin, lists.scratch);
    sort_draw_list(lists.draw, lists.scratch);
    sort_draw_list(lists.end, lists.scratch);
}

anvil::Result<uint32_t, vm::RunnerError> World::run_draw_list(DrawRun& run, ObjectEvent event,
                                                              std::span<const KeyedDrawEntry> list) {
    uint32_t ran = 0;
    DrawState& ds = run.draw_state;
    for (const KeyedDrawEntry& keyed_entry : list) {
        const DrawListEntry entry = keyed_entry.entry;
        switch (entry.kind) {
        case DrawEntryKind::Instance: {
            const InstanceId id = entry.instance_id();
            const Instance& inst = instance(id);
            if (!instance_shown(*this, inst)) continue;
            ds.set_current_depth(depth_of(inst));
            if (has_handler(inst, event)) {
                auto r = run_instance_event(run.host, event, id, &ds);
                if (!r) return anvil::unexpected(std::move(r.error()));
                ++ran;
            } else if (inst.has_sprite()) {
                ds.push_sprite({inst.x + inst.draw_x_offset, inst.y + inst.draw_y_offset, inst.image_xscale,
                                inst.image_yscale, inst.image_angle},
                               inst.sprite, {});
            }
            break;
        }
        case DrawEntryKind::LayerAsset: {
            const LayerAsset& asset = layer_assets[entry.value];
            const RoomLayer* layer = layers.get(asset.layer);
            if (!layer) continue;  // its layer went away during the walk
            if (!shown(*layer) || asset.state != LayerAssetState::Alive || !asset.visible) continue;
            kle::SpriteDrawOptions options;
            if (asset.tiling != 0)
                options.tiling = kle::SpriteTiling{(asset.tiling & 1) != 0, (asset.tiling & 2) != 0,
                                                   asset.scroll_speed.x, asset.scroll_speed.y};
            options.depth = layer->depth;
            ds.push_sprite({asset.x, asset.y, asset.x_scale, asset.y_scale, asset.angle}, asset.sprite, options);
            break;
        }
        case DrawEntryKind::TilemapLayer: {
            const RoomLayer& layer = this->layer(entry.value);
            if (!layer.tilemap) anvil::fatal("called `Option::unwrap()` on a `None` value");
            if (!shown(layer)) continue;
            const Tilemap& map = *layer.tilemap;
            draw_tilemap_visible(ds, {map.position.x, map.position.y, map.scale.x, map.scale.y, map.angle}, tilemap_draw_of(map),
                                 layer.depth);
            break;
        }
        }
    }
    return ran;
}

}  // namespace velmora::world
