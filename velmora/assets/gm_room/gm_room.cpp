/*
 * Turns a parsed Tiled room into the GmRoom record, resolving every animation and tileset id
 * against the asset database into shared handles. build_gm_room walks the layers in file order.
 * Object layers named kTrellisPointsLayer fill the room's TrellisPointTable and produce no layer,
 * other object layers become objects placed through place_object, and tile layers have each
 * occupied cell's tile id renumbered by convert_tile_id. The room is taken by value, and its layer
 * names, object kinds and grids are moved out of it. The first failure stops the build, with
 * context naming the object or cell, then the layer, then the map.
 */
#include "velmora/assets/gm_room/gm_room.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "kiln/kla/log.hpp"
#include "kiln/kla/offset.hpp"

namespace velmora::assets {

using kiln::kla::AnimationAsset;
using kiln::kla::AssetId;
using anvil::util::ErrorReport;
using kiln::kla::KlaResult;

namespace {

spdlog::logger& gm_room_log() { return kiln::kla::target_log("velmora::assets::gm_room"); }

// Keeps the library's does-not-exist message as the report's head and adds the asset kind and hex
// id as context, e.g. "animation <hex id> does not exist".
ErrorReport missing(std::string_view what, AssetId id) {
    return ErrorReport(std::string(kiln::kla::AssetDoesNotExist::message()))
        .context(fmt::format("{} {} does not exist", what, kiln::kla::to_hex(id)));
}

// An entry that is found but holds a null handle is reported exactly like an absent id, so callers
// may dereference the returned handle.
KlaResult<SharedAsset<kiln::kla::Animation>> animation_of(const kiln::kla::AssetDatabase& db, AssetId id) {
    auto found = db.get_shared<AnimationAsset>(id);
    if (!found || !found->first) return anvil::unexpected(missing("animation", id));
    return std::move(*found);
}

// Used only for error text: an instance shows its class name, and every other object kind shows
// "asset".
std::string_view object_class(const TiledObject& object) {
    if (const auto* instance = std::get_if<TiledInstance>(&object.kind)) return instance->class_name;
    return "asset";
}

std::string object_place(std::size_t index, const TiledObject& object) {
    return fmt::format("object {} (`{}`) at ({}, {})", index, object_class(object), object.x, object.y);
}

// Only the 26 ASCII capitals count; bytes of multi-byte UTF-8 characters are never matched here or
// changed by ascii_lower.
bool has_upper_ascii(std::string_view s) {
    for (const char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every object, even one skipped later, must resolve its animation, because the placement is
// computed before the instance check. Objects that are not instances are logged and skipped.
// Instances without a "name" property, or whose name is not a string, are skipped silently.
KlaResult<void> add_trellis_points(std::vector<TiledObject>& objects, const kiln::kla::AssetDatabase& db,
                                   TrellisPointTable& points) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        TiledObject& object = objects[i];
        auto animation = animation_of(db, object.animation);
        if (!animation) return anvil::unexpected(std::move(animation).error().context(object_place(i, object)));
        const ObjectPlacement at = place_object(object, *animation->first);
        auto* instance = std::get_if<TiledInstance>(&object.kind);
        if (!instance) {
            gm_room_log().error("TrellisPoint had a non-instance-template within it -- we are ignoring...");
            continue;
        }
        auto name_it = instance->properties.find("name");
        if (name_it == instance->properties.end()) continue;
        const auto* name = std::get_if<std::string>(&name_it->second);
        if (!name) continue;
        // The table key is the ASCII-lowercased name, so "Door" is stored and found as "door".
        std::string key = ascii_lower(*name);

        TrellisPoint point;
        point.class_name = instance->class_name;
        // Absent properties keep the TrellisPoint defaults: direction 3 and no prop_name.
        if (auto d = instance->properties.find("direction"); d != instance->properties.end()) point.direction = d->second;
        if (auto p = instance->properties.find("prop_name"); p != instance->properties.end()) point.prop_name = p->second;
        point.x = anvil::util::saturating_cast<std::int32_t>(static_cast<double>(at.x));
        point.y = anvil::util::saturating_cast<std::int32_t>(static_cast<double>(at.y));

        // Fires only when the current name has a capital and its lowercased key is already taken.
        // "door" then "Door" fails, and so does "Door" then "Door". But "Door" then "door" passes
        // and replaces, as does "door" then "door".
        if (has_upper_ascii(*name) && points.contains(key))
            return anvil::unexpected(
                ErrorReport(fmt::format("We had a point `{}` *and* a point `{}`, which is a Casing Crime.", *name, key))
                    .context(object_place(i, object)));
        // A repeated key keeps its first position in the table and takes the later point.
        points.insert_or_assign(std::move(key), std::move(point));
    }
    return {};
}

// Yields one GmRoomObject per input object, in the same order and with state 0; each object's kind
// is moved out of the input vector.
KlaResult<GmRoomObjects> build_objects(std::vector<TiledObject>& objects, const kiln::kla::AssetDatabase& db) {
    GmRoomObjects out;
    out.objects.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        TiledObject& object = objects[i];
        auto animation = animation_of(db, object.animation);
        if (!animation) return anvil::unexpected(std::move(animation).error().context(object_place(i, object)));
        const ObjectPlacement at = place_object(object, *animation->first);
        out.objects.push_back(GmRoomObject{std::move(object.kind), std::move(*animation), at.x, at.y, at.xscale, at.yscale,
                                           object.rotation, object.visible, 0});
    }
    return out;
}

// A layer without a grid returns an empty tile layer before any lookup, so its animation and
// tileset ids are never checked. An animation error gets no cell context here; the caller adds the
// layer and map.
KlaResult<GmRoomTiles> build_tiles(TileLayer& layer, const kiln::kla::AssetDatabase& db) {
    if (!layer.grid) return GmRoomTiles{};
    auto animation = animation_of(db, layer.animation);
    if (!animation) return anvil::unexpected(std::move(animation).error());
    auto tileset = db.get_shared<GmTilesetAsset>(layer.tileset);
    if (!tileset || !tileset->first) return anvil::unexpected(missing("tileset", layer.tileset));

    // Worked sizes: a 16-pixel tileset over a 256-pixel-wide image with a 128 × 64 frame gives
    // cols_img 16, cols 8 and rows 4.
    const std::uint32_t s = tileset->first->size;
    const kiln::kla::Animation& image = *animation->first;
    const std::string sizes = fmt::format("tileset {} of {}-pixel tiles over animation {} (image {} × {}, frame {} × {})",
                                          kiln::kla::to_hex(layer.tileset), s, kiln::kla::to_hex(layer.animation),
                                          image.dimensions.x, image.dimensions.y, image.frame_size.x, image.frame_size.y);
    // Checked here because every division below uses s.
    if (s == 0) return anvil::unexpected(ErrorReport("the tile size is 0").context(sizes));
    const std::uint32_t cols_img = image.dimensions.x / s;
    const std::uint32_t cols = image.frame_size.x / s;
    const std::uint32_t rows = image.frame_size.y / s;

    Grid& grid = *layer.grid;
    const std::uint32_t width = grid.width();
    std::span<std::uint32_t> cells = grid.cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint32_t t = tile_cell_id(cells[i]);
        // Empty cells are skipped and left unchanged, so a grid holding no tiles passes even when
        // the sizes give no usable tiles.
        if (t == kEmptyTileId) continue;
        auto at_cell = [&](std::string message) {
            return ErrorReport(std::move(message)).context(sizes).context(fmt::format("cell ({}, {})", i % width, i / width));
        };
        // cols_img is 0 when the tile is wider than the image; this check gives that case its own
        // message.
        if (cols_img == 0)
            return anvil::unexpected(at_cell(fmt::format("the tile size {} is larger than the image's width {}", s, image.dimensions.x)));
        const auto converted = convert_tile_id(t, cols_img, cols, rows);
        if (!converted)
            return anvil::unexpected(at_cell(fmt::format("tile {} lies outside the frame of {} × {} tiles", t, cols, rows)));
        // Keeps bits 0–15 (frame offset and flips) and replaces the tile id in bits 16–31.
        // convert_tile_id only returns values below 0xFFFF, so the shifted id fits the upper half.
        cells[i] = (cells[i] & 0xFFFFu) | (*converted << 16);
    }
    auto handle = std::move(*tileset);
    return GmRoomTiles{GmRoomTilemap{std::move(handle), std::move(*animation), std::move(grid)}};
}

}  // namespace

// Fills out with pointers into instance.properties, so they stay valid only while that map is
// unchanged; the sort compares keys alone.
void sorted_properties(const TiledInstance& instance, std::vector<const TiledPropertyEntry*>& out) {
    out.clear();
    out.reserve(instance.properties.size());
    for (const TiledPropertyEntry& entry : instance.properties) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const TiledPropertyEntry* a, const TiledPropertyEntry* b) { return a->first < b->first; });
}

// index_ maps each name to its position in entries_, and entries_ keeps insertion order for
// iteration and equality.
void TrellisPointTable::insert_or_assign(std::string name, TrellisPoint point) {
    // A known name keeps its slot and its first-stored key; only the point is replaced.
    if (auto it = index_.find(name); it != index_.end()) {
        entries_[it->second].second = std::move(point);
        return;
    }
    // The index copies name before name is moved into entries_; in the other order the key would
    // be a moved-from string. entries_.size(), taken before the push, is the new entry's position.
    index_.emplace(name, entries_.size());
    entries_.emplace_back(std::move(name), std::move(point));
}

const TrellisPoint* TrellisPointTable::find(std::string_view name) const {
    // The transparent hash and std::equal_to<> let a string_view be looked up without building a
    // std::string.
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const TrellisPoint& TrellisPointTable::at(std::string_view name) const {
    const TrellisPoint* point = find(name);
    if (!point) anvil::fatal("no trellis point of that name");
    return *point;
}

// Trace with cols_img 16, cols 8 and rows 4. Tile 35 is row 2, column 3 and becomes 3 + 8 × (4 − 1
// − 2) = 11. Tile 70 is row 4 and gives none. Rows are renumbered from the frame's bottom, while
// the column is kept as the image numbers it.
std::optional<std::uint32_t> convert_tile_id(std::uint32_t tile, std::uint32_t cols_img, std::uint32_t cols,
                                             std::uint32_t rows) {
    if (cols_img == 0) return std::nullopt;
    const std::uint64_t row = tile / cols_img;
    if (row >= rows) return std::nullopt;
    // 64-bit arithmetic keeps cols × rows from wrapping before the range check.
    const std::uint64_t converted = tile % cols_img + std::uint64_t{cols} * (rows - 1 - row);
    if (converted >= kEmptyTileId) return std::nullopt;
    return static_cast<std::uint32_t>(converted);
}

// The scales are object size over frame size: a 32 × 32 object over a 16 × 32 frame gives xscale 2
// and yscale 1.
ObjectPlacement place_object(const TiledObject& object, const kiln::kla::Animation& animation) {
    const float fw = static_cast<float>(animation.frame_size.x);
    const float fh = static_cast<float>(animation.frame_size.y);
    // The origin as a translation: the negated, floored origin.
    const auto [to_x, to_y] = kiln::kla::offset_in_pixels(animation.offset, fw, fh);
    const float xo = -to_x, yo = -to_y;
    ObjectPlacement out;
    out.xscale = object.width / fw;
    out.yscale = object.height / fh;
    // Continuing with the origin at (8, 32) and the object at (100, 200): x = 100 + 8 × 2 = 116
    // and y = 200 − 32 × 1 = 168.
    out.x = object.x + xo * out.xscale;
    out.y = object.y - yo * out.yscale;
    return out;
}

// Depth is the layer count minus the index, so 3 layers get 3, 2 and 1. A trellis layer uses up
// its number without producing a layer, so depths can skip. The INT16_MAX cap keeps the narrowing
// cast exact.
KlaResult<GmRoom> build_gm_room(TiledRoom room, const kiln::kla::AssetDatabase& db, std::string_view map) {
    // fail adds the map as the outermost context; in_layer adds the layer name beneath it.
    auto fail = [&](ErrorReport e) { return anvil::unexpected(std::move(e).context(fmt::format("failed to build the room `{}`", map))); };
    const std::size_t n = room.layers.size();
    if (n > static_cast<std::size_t>(INT16_MAX))
        return fail(ErrorReport(fmt::format("the room has {} layers: at most {} fit the layer depths", n, INT16_MAX)));

    GmRoom out;
    out.layers.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        TiledLayer& layer = room.layers[i];
        const auto depth = static_cast<std::int16_t>(n - i);
        auto in_layer = [&](ErrorReport e) { return fail(std::move(e).context(fmt::format("layer `{}`", layer.name))); };
        if (auto* objects = std::get_if<std::vector<TiledObject>>(&layer.content)) {
            if (layer.name == kTrellisPointsLayer) {
                // Several trellis layers all feed the one table, so the casing check and
                // replacement span all of them.
                if (auto ok = add_trellis_points(*objects, db, out.trellis_points); !ok) return in_layer(std::move(ok).error());
                continue;
            }
            auto built = build_objects(*objects, db);
            if (!built) return in_layer(std::move(built).error());
            out.layers.push_back(GmRoomLayer{std::move(*built), std::move(layer.name), layer.visible, 0, depth});
        } else {
            // Any content that is not an object vector is read as a TileLayer.
            auto built = build_tiles(std::get<TileLayer>(layer.content), db);
            if (!built) return in_layer(std::move(built).error());
            out.layers.push_back(GmRoomLayer{std::move(*built), std::move(layer.name), layer.visible, 0, depth});
        }
    }
    // Room-wide fields are copied only after every layer has been built.
    out.width_px = room.width_px;
    out.height_px = room.height_px;
    out.background_colour = room.background_colour;
    out.has_player_farm_terrain = room.has_player_farm_terrain;
    out.room_class = room.room_class;
    return out;
}

}  // namespace velmora::assets
