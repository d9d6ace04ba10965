/*
 * Turns a parsed Tiled map into the game's room: load_map reads the map through a TiledFiles
 * adapter picked for the asset source, then tiled_room_from_map checks the map's class and pixel
 * size and hands its layers to read_tiled_layers. That function walks the layers in document
 * order, descending into groups, so nested layers end up in one flat list. Tile layers become a
 * cell grid in read_tile_layer, and object layers become TiledObjects in read_object. The grid's
 * asset ids and cell size come either from the layer's own properties or from the properties of
 * the tileset of the layer's first tile. Every failure carries context naming the layer, object or
 * tile it came from.
 */
#include "velmora/assets/tiled/tiled_room.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/tiled/archive_path.hpp"
#include "velmora/assets/tiled/id_property.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"

namespace velmora::assets {

using kiln::kla::AssetId;
using anvil::util::ErrorReport;
using kiln::kla::KlaResult;

namespace {

// Builds a context-free report; each caller adds the tile, object, layer or map context as the
// error travels up.
ErrorReport error(std::string message) { return ErrorReport(std::move(message)); }

// Archive entries: paths normalised and kept inside the archive.
struct ArchiveFiles final : tiled::TiledFiles {
    // Borrowed: the archive must outlive this adapter, which read_tiled_room_at keeps to the
    // single load_map call.
    const kiln::kla::ZipArchiveData& archive;
    explicit ArchiveFiles(const kiln::kla::ZipArchiveData& a) : archive(a) {}
    KlaResult<kiln::kla::Bytes> read(std::string_view path, std::uint64_t max_size) const override {
        auto bytes = resolve_archive_path(archive, path, max_size);
        // Only the message of a failed lookup is carried over into the reader's error type.
        if (!bytes) return anvil::unexpected(ErrorReport(std::move(bytes).error().message));
        return std::move(*bytes);
    }
};

// Any other source's reader (the folder's keeps every file below the asset folder).
struct ReaderFiles final : tiled::TiledFiles {
    // Borrowed like `archive` above; it lives no longer than the read_tiled_room_at call that
    // makes it.
    const kiln::kla::BinaryReader& reader;
    explicit ReaderFiles(const kiln::kla::BinaryReader& r) : reader(r) {}
    KlaResult<kiln::kla::Bytes> read(std::string_view path, std::uint64_t max_size) const override {
        return reader.read(path, max_size);
    }
    tiled::PathKind kind_of(std::string_view path) const override {
        // Only the folder reader maps paths to real files, so only it asks the file system. Any
        // other reader falls back to the default kind_of, which reads the file (up to
        // kMaxDataFileSize) just to see whether it exists.
        if (!dynamic_cast<const kiln::kla::FileSystemBinaryReader*>(&reader)) return TiledFiles::kind_of(path);
        std::error_code ec;
        // The error_code overload does not throw; when the path is missing or cannot be inspected,
        // the status type is not_found or none, and both count as Missing.
        const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), ec);
        switch (status.type()) {
            case std::filesystem::file_type::regular: return tiled::PathKind::File;
            case std::filesystem::file_type::directory: return tiled::PathKind::Folder;
            case std::filesystem::file_type::not_found:
            case std::filesystem::file_type::none: return tiled::PathKind::Missing;
            default: return tiled::PathKind::Other;
        }
    }
};

// Null both when the property is absent and when it is of another type, so callers treat the two
// the same way.
const std::string* string_property(const tiled::Property* p) {
    return p && p->type == tiled::PropertyType::String ? &p->text : nullptr;
}

// Turns the id parser's error into an ErrorReport so it can take context like the rest.
KlaResult<AssetId> parse_id(const std::string& text) {
    auto id = parse_id_property(text);
    if (!id) return anvil::unexpected(error(std::string(id.error().message())));
    return *id;
}

// The cell size must leave a grid of at least one cell, no finer than the map's tiles.
KlaResult<void> check_cell_size(std::uint32_t cw, std::uint32_t ch, std::uint32_t tile_width, std::uint32_t tile_height,
                                std::uint32_t width_px, std::uint32_t height_px) {
    // For example, with 16 × 16 tiles on a 640 × 480 map, a cell of 8 is refused as too fine and
    // one of 1024 as too large, while 32 gives a 20 × 15 grid. A cell as large as the whole map is
    // accepted.
    if (cw == 0 || ch == 0) return anvil::unexpected(error(fmt::format("the cell size {} × {} is zero", cw, ch)));
    if (cw < tile_width || ch < tile_height)
        return anvil::unexpected(error(fmt::format("the cell size {} × {} is smaller than the map's tiles of {} × {}", cw, ch,
                                                   tile_width, tile_height)));
    if (cw > width_px || ch > height_px)
        return anvil::unexpected(error(fmt::format("the cell size {} × {} is larger than the map of {} × {} pixels", cw, ch,
                                                   width_px, height_px)));
    return {};
}

// Every cell starts as kEmptyTileCell, so cells that no tile reaches stay empty. A failure to
// allocate or size the grid becomes an ErrorReport.
KlaResult<Grid> make_grid(std::uint32_t width, std::uint32_t height) {
    auto grid = Grid::filled(kEmptyTileCell, width, height);
    if (!grid) return anvil::unexpected(error(grid.error().message()));
    return std::move(*grid);
}

// Fills `out` with one cell grid for a tile layer whose `width` × `height` tiles cover `width_px`
// × `height_px` pixels. The grid's cell size, tileset and animation are set once, then every
// non-empty gid is placed into the cell that covers it.
KlaResult<void> read_tile_layer(const tiled::Layer& layer, TileLayer& out, std::uint32_t width, std::uint32_t height,
                                std::uint32_t width_px, std::uint32_t height_px,
                                const std::vector<tiled::MapTileset>& tilesets, std::uint32_t tile_width,
                                std::uint32_t tile_height) {
    // With no tiles there is no tile size to check against and no ratio to compute, but a layer
    // may still set up an empty grid from its properties.
    const bool has_cells = width > 0 && height > 0;
    // Tiles per cell along each axis. They stay 1 until set_grid derives them.
    std::uint32_t rx = 1, ry = 1;
    // Sets the grid once, either from the layer's properties or from the first tile's tileset. For
    // a 40 × 30 tile map of 16 px (640 × 480) with cells of 32, the grid is 20 × 15 and rx = 40 /
    // 20 = 2, so each cell covers two tile columns.
    auto set_grid = [&](std::uint32_t cw, std::uint32_t ch, AssetId tileset, AssetId animation) -> KlaResult<void> {
        if (cw == 0 || ch == 0) return anvil::unexpected(error(fmt::format("the cell size {} × {} is zero", cw, ch)));
        if (has_cells) {
            if (auto ok = check_cell_size(cw, ch, tile_width, tile_height, width_px, height_px); !ok) return ok;
        }
        auto grid = make_grid(width_px / cw, height_px / ch);
        if (!grid) return anvil::unexpected(std::move(grid).error());
        if (has_cells) {
            rx = width / grid->width();
            ry = height / grid->height();
        }
        out.grid = std::move(*grid);
        out.tileset = tileset;
        out.animation = animation;
        return {};
    };

    // The layer's own properties set the grid only when all three are present. With just one or
    // two, each present one is still type-checked, but the grid falls back to the first tile's
    // tileset.
    if (!layer.properties.empty()) {
        const tiled::Property* anim = layer.properties.find("maybe_animation_id");
        const tiled::Property* tileset = layer.properties.find("maybe_tileset_id");
        const tiled::Property* size = layer.properties.find("tile_size");
        std::optional<AssetId> anim_id, tileset_id;
        if (anim) {
            const std::string* text = string_property(anim);
            if (!text) return anvil::unexpected(error("`maybe_animation_id` was not a String!"));
            auto id = parse_id_property(*text);
            if (!id) return anvil::unexpected(error(fmt::format("failed to maybe `maybe_animation_id`: {}", id.error().message())));
            anim_id = *id;
        }
        if (tileset) {
            const std::string* text = string_property(tileset);
            if (!text) return anvil::unexpected(error("`maybe_tileset_id` was not a String!"));
            auto id = parse_id_property(*text);
            if (!id) return anvil::unexpected(error(fmt::format("failed to maybe `maybe_tileset_id`: {}", id.error().message())));
            tileset_id = *id;
        }
        if (size && size->type != tiled::PropertyType::Int) return anvil::unexpected(error("`tile_size` was not an Integer!"));
        // `tile_size` gives a square cell in pixels, and it must be a positive Int before it is
        // cast to unsigned.
        if (anim_id && tileset_id && size) {
            if (size->i <= 0) return anvil::unexpected(error(fmt::format("`tile_size` {} is not a positive cell size", size->i)));
            const auto s = static_cast<std::uint32_t>(size->i);
            if (auto ok = set_grid(s, s, *tileset_id, *anim_id); !ok) return ok;
        }
    }
    // Without cells there are no tiles to place; any grid set from the properties is kept as it
    // is.
    if (!has_cells) return {};

    // The cell column of each tile column, so the loop divides once per column rather than per tile.
    thread_local std::vector<std::uint32_t> cell_x;
    // The cache is thread_local, so it is reused across calls and across layers. It must be
    // rebuilt whenever rx changes, which is why it runs again right after the per-tile set_grid.
    auto prepare_columns = [&] {
        cell_x.resize(width);
        for (std::uint32_t x = 0; x < width; ++x) cell_x[x] = x / rx;
    };
    if (out.grid) prepare_columns();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t cy = y / ry;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t gid = layer.gid_at(x, y);
            // Gids that are only flip bits count as empty and are skipped before lookup, like gid
            // 0.
            if ((gid & ~tiled::kGidFlagMask) == 0) continue;
            tiled::LayerTile tile;
            const tiled::GidLookup found = tiled::resolve_gid(gid, tilesets, tile);
            if (found == tiled::GidLookup::Empty) continue;
            auto at_cell = [&](ErrorReport e) { return std::move(e).context(fmt::format("tile ({}, {})", x, y)); };
            if (found == tiled::GidLookup::NoTileset)
                return anvil::unexpected(at_cell(error(fmt::format("tile gid {} lies in none of the map's {} tilesets",
                                                                  gid & ~tiled::kGidFlagMask, tilesets.size()))));
            // A tileset without a tile count sets no upper bound here.
            if (const tiled::Tileset& ts = *tilesets[tile.tileset_index].tileset; ts.tile_count && tile.id >= *ts.tile_count)
                return anvil::unexpected(at_cell(error(fmt::format("tile id {} is not in tileset `{}` of {} tiles", tile.id, ts.name,
                                                                  *ts.tile_count))));
            // Only the first placed tile's tileset names the grid's assets. Every later tile is
            // placed by its id alone, whatever tileset it comes from.
            if (!out.grid) {
                // Per-tile mode: the first tile's tileset names the grid's assets and cell size.
                const tiled::Tileset& ts = *tilesets[tile.tileset_index].tileset;
                const tiled::Property* anim = ts.properties.find("maybe_animation_id");
                if (!anim) return anvil::unexpected(at_cell(error(fmt::format("no maybe_animation_id found for {}", ts.name))));
                const std::string* anim_text = string_property(anim);
                if (!anim_text)
                    return anvil::unexpected(at_cell(error(fmt::format("maybe_animation_id existed, but wasn't a string in {}", ts.name))));
                auto anim_id = parse_id(*anim_text);
                if (!anim_id) return anvil::unexpected(at_cell(std::move(anim_id).error()));
                const tiled::Property* asset = ts.properties.find("maybe_tileset_id");
                // The property read is `maybe_tileset_id`; the messages name it `maybe_asset_id`.
                if (!asset) return anvil::unexpected(at_cell(error(fmt::format("no maybe_asset_id found for {}", ts.name))));
                const std::string* asset_text = string_property(asset);
                if (!asset_text)
                    return anvil::unexpected(at_cell(error(fmt::format("maybe_asset_id existed, but wasn't a string in {}", ts.name))));
                auto asset_id = parse_id(*asset_text);
                if (!asset_id) return anvil::unexpected(at_cell(std::move(asset_id).error()));
                if (auto ok = set_grid(ts.tile_width, ts.tile_height, *asset_id, *anim_id); !ok)
                    return anvil::unexpected(at_cell(std::move(ok).error().context(fmt::format("tileset `{}`", ts.name))));
                // set_grid has just changed rx and ry, so the column table and this row's cy are
                // recomputed before the tile is placed.
                prepare_columns();
                cy = y / ry;
            }
            if (tile.id >= kEmptyTileId)
                return anvil::unexpected(at_cell(error(fmt::format("tile id {} is not below {}", tile.id, kEmptyTileId))));
            Grid& grid = *out.grid;
            const std::uint32_t cx = cell_x[x];
            // Happens when the tile count does not divide evenly. For example, 41 columns over 20
            // cells give rx = 2, and column 40 falls on cell 20 of 0..19.
            if (cx >= grid.width() || cy >= grid.height())
                return anvil::unexpected(at_cell(error(fmt::format("the tile falls on cell ({}, {}), outside the layer's {} × {} cells",
                                                                  cx, cy, grid.width(), grid.height()))));
            // Flip bits are packed as horizontal 1, vertical 2, diagonal 4. When rx or ry is above
            // 1, several tiles share one cell and the last one in row order overwrites the rest.
            const std::uint32_t flips = (tile.flip_h ? 1u : 0u) | (tile.flip_v ? 2u : 0u) | (tile.flip_d ? 4u : 0u);
            // Tile id 0 is stored as kEmptyTileId, keeping its flip bits.
            grid.at(cx, cy) = make_tile_cell(tile.id == 0 ? kEmptyTileId : tile.id, flips);
        }
    }
    return {};
}

// A missing property, or one of the wrong type, falls back to its default without an error. This
// path never fails, even though it returns a result.
KlaResult<AssetLayerProperties> asset_layer_properties(const tiled::Properties& props) {
    AssetLayerProperties out;
    auto flag = [&](std::string_view name) {
        const tiled::Property* p = props.find(name);
        return p && p->type == tiled::PropertyType::Bool && p->b;
    };
    auto number = [&](std::string_view name, float fallback) {
        const tiled::Property* p = props.find(name);
        return p && p->type == tiled::PropertyType::Float ? p->f : fallback;
    };
    // Tiling bits: htile is 1 and vtile is 2, so a layer set to tile both ways gets 3.
    out.tiling = static_cast<std::uint8_t>((flag("htile") ? 1 : 0) | (flag("vtile") ? 2 : 0));
    out.hscroll_speed = number("hscroll_speed", 0.0f);
    out.vscroll_speed = number("vscroll_speed", 0.0f);
    out.image_speed = number("image_speed", 1.0f);
    const tiled::Property* depth = props.find("depth_offset");
    out.depth_offset = depth && depth->type == tiled::PropertyType::Int ? depth->i : 0;
    return out;
}

// An object must be a Rect-shaped tile object whose tile is in its tileset and whose tile
// properties hold a String `maybe_animation_id`. The object's own properties decide what kind of
// TiledObject it becomes.
KlaResult<TiledObject> read_object(const tiled::Object& obj) {
    if (!obj.tile) return anvil::unexpected(error("the object has no tile"));
    const tiled::ObjectTile& tile = *obj.tile;
    if (!tile.tileset->has_tile(tile.id))
        return anvil::unexpected(error(fmt::format("tile {} is not in tileset `{}`", tile.id, tile.tileset->name)));
    const tiled::Properties* tile_props = tile.tileset->tile_properties(tile.id);
    const tiled::Property* anim = tile_props ? tile_props->find("maybe_animation_id") : nullptr;
    if (!anim) return anvil::unexpected(error("all objects *must* have a `maybe_animation_id` property"));
    const std::string* anim_text = string_property(anim);
    if (!anim_text) return anvil::unexpected(error("unexpected PropertyValue type for ``maybe_id`"));
    auto anim_id = parse_id(*anim_text);
    if (!anim_id) return anvil::unexpected(std::move(anim_id).error());

    TiledObject out;
    // The `asset` class carries layer display settings; any other class becomes an instance
    // carrying its class name and its plain properties.
    if (obj.class_name == "asset") {
        auto props = asset_layer_properties(obj.properties);
        if (!props) return anvil::unexpected(std::move(props).error());
        out.kind = *props;
    } else {
        auto props = collect_object_properties(obj);
        if (!props) return anvil::unexpected(std::move(props).error());
        out.kind = TiledInstance{obj.class_name, std::move(*props)};
    }
    // The shape is checked only after the properties, so an object failing both reports the
    // property error.
    if (obj.shape != tiled::ObjectShape::Rect) return anvil::unexpected(error("unexpected object_shape: we only support Rect"));
    out.x = obj.x;
    out.y = obj.y;
    out.width = obj.width;
    out.height = obj.height;
    out.animation = *anim_id;
    // Degrees to radians; 90 degrees gives about 1.5708.
    out.rotation = obj.rotation * 0.017453292f;
    out.visible = obj.visible;
    return out;
}

}  // namespace

// Keeps only Bool, Int, Float and String values; a property of any other type fails the whole
// object.
KlaResult<std::unordered_map<std::string, TiledPropertyValue>> collect_object_properties(const tiled::Object& object) {
    std::unordered_map<std::string, TiledPropertyValue> out;
    out.reserve(object.properties.items.size() + 1);
    for (const tiled::Property& p : object.properties.items) {
        // `maybe_id` is left out of the instance's properties.
        if (p.name == "maybe_id") continue;
        switch (p.type) {
            case tiled::PropertyType::Bool: out.insert_or_assign(p.name, TiledPropertyValue(p.b)); break;
            case tiled::PropertyType::Int: out.insert_or_assign(p.name, TiledPropertyValue(p.i)); break;
            case tiled::PropertyType::Float: out.insert_or_assign(p.name, TiledPropertyValue(p.f)); break;
            case tiled::PropertyType::String: out.insert_or_assign(p.name, TiledPropertyValue(p.text)); break;
            default:
                return anvil::unexpected(ErrorReport(fmt::format("property `{}` of type {}", p.name, tiled::property_type_name(p.type)))
                                             .context("unexpected property type!"));
        }
    }
    // Added last, so the object's own name replaces any custom property called `name`. This extra
    // entry is why one more slot is reserved above.
    out.insert_or_assign("name", TiledPropertyValue(object.name));
    return out;
}

// Appends to `out` in document order. It stops at the first failing layer, keeping the layers
// appended before it.
KlaResult<void> read_tiled_layers(std::vector<TiledLayer>& out, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t width_px, std::uint32_t height_px, std::span<const tiled::Layer> layers,
                                  const std::vector<tiled::MapTileset>& tilesets, std::uint32_t tile_width,
                                  std::uint32_t tile_height) {
    for (const tiled::Layer& layer : layers) {
        auto in_layer = [&](ErrorReport e) { return std::move(e).context(fmt::format("layer `{}` ({})", layer.name, layer.place)); };
        switch (layer.kind) {
            case tiled::LayerKind::Image: return anvil::unexpected(in_layer(error("we don't use LayerType::Image")));
            case tiled::LayerKind::InfiniteTiles: return anvil::unexpected(in_layer(error("we don't support InfiniteTileLayers")));
            case tiled::LayerKind::Group: {
                // Children are appended straight into `out`, so groups leave no layer of their
                // own. A child's error carries only the child's layer context, not the group's.
                auto ok = read_tiled_layers(out, width, height, width_px, height_px, layer.children, tilesets, tile_width, tile_height);
                if (!ok) return ok;
                break;
            }
            case tiled::LayerKind::Tiles: {
                TileLayer tiles;
                auto ok = read_tile_layer(layer, tiles, width, height, width_px, height_px, tilesets, tile_width, tile_height);
                if (!ok) return anvil::unexpected(in_layer(std::move(ok).error()));
                out.push_back(TiledLayer{std::move(tiles), layer.name, layer.visible});
                break;
            }
            case tiled::LayerKind::Objects: {
                std::vector<TiledObject> objects;
                objects.reserve(layer.objects.size());
                for (const tiled::Object& obj : layer.objects) {
                    auto read = read_object(obj);
                    if (!read)
                        return anvil::unexpected(in_layer(std::move(read).error().context(fmt::format("object {} ({})", obj.id, obj.place))));
                    objects.push_back(std::move(*read));
                }
                out.push_back(TiledLayer{std::move(objects), layer.name, layer.visible});
                break;
            }
        }
    }
    return {};
}

KlaResult<TiledRoom> tiled_room_from_map(tiled::Map map) {
    TiledRoom room;
    // An absent or empty class keeps the room's default class; any class other than the two known
    // ones is refused.
    if (map.class_name && !map.class_name->empty()) {
        if (*map.class_name == "Dungeon") room.room_class = RoomClass::Dungeon;
        else if (*map.class_name == "DungeonSpecial") room.room_class = RoomClass::DungeonSpecial;
        else return anvil::unexpected(error(fmt::format("unknown map class `{}`", *map.class_name)));
    }
    // Worked out in 64 bits so that a product past UINT32_MAX, such as 70000 tiles of 65536 px, is
    // refused instead of wrapping.
    const std::uint64_t wpx = std::uint64_t{map.width} * map.tile_width;
    const std::uint64_t hpx = std::uint64_t{map.height} * map.tile_height;
    if (wpx > UINT32_MAX || hpx > UINT32_MAX)
        return anvil::unexpected(error(fmt::format("the map of {} × {} tiles of {} × {} pixels is too large: more than {} pixels across",
                                                   map.width, map.height, map.tile_width, map.tile_height, UINT32_MAX)));
    room.width_px = static_cast<std::uint32_t>(wpx);
    room.height_px = static_cast<std::uint32_t>(hpx);
    if (auto ok = read_tiled_layers(room.layers, map.width, map.height, room.width_px, room.height_px, map.layers,
                                    map.tilesets, map.tile_width, map.tile_height);
        !ok)
        return anvil::unexpected(std::move(ok).error());
    const tiled::Property* farm = map.properties.find("has_player_farm_terrain");
    // Only a Bool property set to true turns the farm terrain on; any other type counts as false.
    room.has_player_farm_terrain = farm && farm->type == tiled::PropertyType::Bool && farm->b;
    if (map.background) room.background_colour = *map.background;
    return room;
}

KlaResult<TiledRoom> read_tiled_room_at(const kiln::kla::BinaryReader& reader, std::string_view map_path,
                                        tiled::TiledResourceCache* cache) {
    std::optional<ArchiveFiles> archive;
    std::optional<ReaderFiles> other;
    const tiled::TiledFiles* files;
    // The check is an exact type match, so only a ZipBinaryReader itself goes through the
    // archive's normalised paths; every other reader is used as it is.
    if (reader.type_id() == typeid(kiln::kla::ZipBinaryReader))
        files = &archive.emplace(static_cast<const kiln::kla::ZipBinaryReader&>(reader).archive());
    else
        files = &other.emplace(reader);
    // The optionals hold the chosen adapter on this stack frame, and load_map uses it only during
    // this call.
    auto map = tiled::load_map(map_path, *files, cache);
    if (!map) return anvil::unexpected(std::move(map).error());
    return tiled_room_from_map(std::move(*map));
}

KlaResult<TiledRoom> read_tiled_room(kiln::kla::DataFileContext& context) {
    // The map is the data file with the `tmx` extension next to the meta file. It is read with the
    // shared tiled cache, so tilesets and templates parsed for one room are reused by the next.
    const std::string path = context.meta_path.data_path("tmx");
    return with_context(read_tiled_room_at(context.reader, path, &tiled_cache()),
                        fmt::format("failed to read the Tiled map `{}` of {}", path, context.meta_path.debug()));
}

}  // namespace velmora::assets
