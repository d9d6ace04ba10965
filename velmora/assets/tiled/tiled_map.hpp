#pragma once
// Our reader of Tiled maps (TMX), tilesets (TSX) and object templates (TX), on pugixml. It reads
// what the room build needs of a map and checks everything it reads: numbers, colours, layer data
// (CSV, base64 plain or with zlib, gzip or zstd, or one element per tile) and references between
// files. Every error names the file and the line and column in it.
//
// Tilesets and templates come from other files through a `TiledFiles` reader, by the path of the
// referring file's folder joined with the reference as written; a `TiledCache` keeps them parsed
// under that path.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/kla_result.hpp"

namespace velmora::assets::tiled {

using kiln::kla::Bytes;
using kiln::kla::KlaResult;

// ---- Properties ------------------------------------------------------------------------------

enum class PropertyType : std::uint8_t { Bool, Int, Float, String, Color, File, Object, Class };

// "bool", "int", "float", "string", "color", "file", "object", "class"
std::string_view property_type_name(PropertyType type);

struct Property {
    std::string name;
    PropertyType type = PropertyType::String;
    bool b = false;        // Bool
    std::int32_t i = 0;    // Int
    float f = 0.0f;        // Float
    std::string text;      // String, and the value as written for Color, File, Object and Class
    bool operator==(const Property&) const = default;
};

// Custom properties in the order written; a repeated name keeps its last value.
struct Properties {
    std::vector<Property> items;
    const Property* find(std::string_view name) const;
    // Sets `p`, replacing a property of the same name in place.
    void set(Property p);
    bool empty() const { return items.empty(); }
    bool operator==(const Properties&) const = default;
};

// ---- Tilesets --------------------------------------------------------------------------------

struct TileProperties {
    std::uint32_t id = 0;
    Properties properties;
    bool operator==(const TileProperties&) const = default;
};

struct Tileset {
    std::string name;
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::optional<std::uint32_t> tile_count;
    Properties properties;
    std::vector<TileProperties> tiles;  // the tiles written out, sorted by id
    // The `source` of its <image>, as written, and that element's place ("a.tsx:3:3"); the game
    // draws tiles from the tileset asset's `target_animation`, so only a warning reads it.
    std::optional<std::string> image_source;
    std::string image_place;

    // The properties written for tile `id`, or null.
    const Properties* tile_properties(std::uint32_t id) const;
    // Whether the tileset has tile `id`: below `tile_count`, or (without a count) written out.
    bool has_tile(std::uint32_t id) const;
};

// A tileset as a map (or template) uses it: global ids from `first_gid` on name its tiles.
struct MapTileset {
    std::uint32_t first_gid = 1;
    std::shared_ptr<const Tileset> tileset;
};

// ---- Tiles -----------------------------------------------------------------------------------

inline constexpr std::uint32_t kFlipHorizontal = 0x80000000u;
inline constexpr std::uint32_t kFlipVertical = 0x40000000u;
inline constexpr std::uint32_t kFlipDiagonal = 0x20000000u;
inline constexpr std::uint32_t kRotateHexagonal120 = 0x10000000u;  // not used; cleared
inline constexpr std::uint32_t kGidFlagMask = 0xF0000000u;

struct LayerTile {
    std::size_t tileset_index = 0;  // into the tileset list the gid was resolved against
    std::uint32_t id = 0;
    bool flip_h = false;
    bool flip_v = false;
    bool flip_d = false;
    bool operator==(const LayerTile&) const = default;
};

// How a global id resolves against a tileset list.
enum class GidLookup : std::uint8_t {
    Empty,        // gid 0
    Found,
    NoTileset,    // below the first tileset's first gid, or no tileset at all
};

// Resolves `gid` (with its flip bits) against `tilesets`, which are sorted by first gid.
inline GidLookup resolve_gid(std::uint32_t gid, const std::vector<MapTileset>& tilesets, LayerTile& out) {
    const std::uint32_t bare = gid & ~kGidFlagMask;
    if (bare == 0) return GidLookup::Empty;
    // The last tileset whose first gid is at most `bare`.
    auto it = std::upper_bound(tilesets.begin(), tilesets.end(), bare,
                               [](std::uint32_t v, const MapTileset& t) { return v < t.first_gid; });
    if (it == tilesets.begin()) return GidLookup::NoTileset;
    --it;
    out.tileset_index = static_cast<std::size_t>(it - tilesets.begin());
    out.id = bare - it->first_gid;
    out.flip_h = (gid & kFlipHorizontal) != 0;
    out.flip_v = (gid & kFlipVertical) != 0;
    out.flip_d = (gid & kFlipDiagonal) != 0;
    return GidLookup::Found;
}

// ---- Objects ---------------------------------------------------------------------------------

enum class ObjectShape : std::uint8_t { Rect, Ellipse, Point, Polygon, Polyline, Text };

// "Rect", "Ellipse", "Point", "Polygon", "Polyline", "Text"
std::string_view object_shape_name(ObjectShape shape);

struct ObjectTile {
    std::shared_ptr<const Tileset> tileset;
    // Index into the map's tileset list; none when the tile comes from a template's own tileset.
    std::optional<std::size_t> map_tileset_index;
    std::uint32_t id = 0;
    bool flip_h = false;
    bool flip_v = false;
    bool flip_d = false;
};

struct Object {
    std::uint32_t id = 0;
    std::string name;
    std::string class_name;  // `class`, or `type` of older editors
    float x = 0.0f, y = 0.0f;
    float width = 0.0f, height = 0.0f;
    float rotation = 0.0f;  // degrees, clockwise
    bool visible = true;
    ObjectShape shape = ObjectShape::Rect;
    std::optional<ObjectTile> tile;
    Properties properties;
    std::string place;  // "file:line:column" of the object element, for messages
};

struct Template {
    std::optional<MapTileset> tileset;
    Object object;
};

// ---- Layers and the map ----------------------------------------------------------------------

enum class LayerKind : std::uint8_t { Tiles, InfiniteTiles, Objects, Image, Group };

struct Layer {
    LayerKind kind = LayerKind::Tiles;
    std::string name;
    bool visible = true;
    Properties properties;
    std::uint32_t width = 0, height = 0;  // Tiles
    std::vector<std::uint32_t> gids;      // Tiles: width × height global ids with their flip bits
    std::vector<Object> objects;          // Objects
    std::vector<Layer> children;          // Group
    std::string place;

    // The global id at (x, y) of the layer's own grid; 0 outside it.
    std::uint32_t gid_at(std::uint32_t x, std::uint32_t y) const {
        return x < width && y < height ? gids[std::size_t(y) * width + x] : 0;
    }
};

struct Map {
    std::uint32_t width = 0, height = 0;            // tiles
    std::uint32_t tile_width = 0, tile_height = 0;  // pixels
    bool infinite = false;
    std::optional<std::string> class_name;
    std::optional<std::array<std::uint8_t, 4>> background;  // r, g, b, a
    Properties properties;
    std::vector<MapTileset> tilesets;  // sorted by first gid
    std::vector<Layer> layers;
};

// ---- Reading ---------------------------------------------------------------------------------

// Most cells a tile layer may have: far beyond any room, and small enough that a map cannot ask
// for gigabytes.
inline constexpr std::uint64_t kMaxLayerCells = std::uint64_t{1} << 24;
// Most nested group layers.
inline constexpr int kMaxGroupDepth = 64;

// What lies at a path a map refers to.
enum class PathKind : std::uint8_t { File, Missing, Folder, Other };

// Where the reader gets files referred to by a map: tilesets and templates. Maps, tilesets and
// templates are read with the limit `kMaxTiledFileSize`; a file over its limit is refused unread.
class TiledFiles {
public:
    virtual ~TiledFiles() = default;
    virtual KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size) const = 0;
    // What is at `path`; by default a file when it can be read, else missing.
    virtual PathKind kind_of(std::string_view path) const {
        return read(path, kiln::kla::kMaxDataFileSize).has_value() ? PathKind::File : PathKind::Missing;
    }
};

// Where parsed tilesets and templates are shared between maps; may be null.
class TiledResourceCache {
public:
    virtual ~TiledResourceCache() = default;
    virtual std::shared_ptr<const Tileset> get_tileset(std::string_view path) const = 0;
    virtual std::shared_ptr<const Template> get_template(std::string_view path) const = 0;
    virtual void insert_tileset(std::string path, std::shared_ptr<const Tileset> tileset) = 0;
    virtual void insert_template(std::string path, std::shared_ptr<const Template> tmpl) = 0;
};

// The folder part of `path` joined with `reference` as written ("rooms/x.tmx" + "../a.tsx" gives
// "rooms/../a.tsx"); an absolute reference is kept whole.
std::string join_reference(std::string_view referring_file, std::string_view reference);

// Reads the map at `path` through `files`.
KlaResult<Map> load_map(std::string_view path, const TiledFiles& files, TiledResourceCache* cache);
// Parses map text already read; `path` names it in messages and anchors its references.
KlaResult<Map> parse_map(std::string_view path, std::span<const std::uint8_t> bytes, const TiledFiles& files,
                         TiledResourceCache* cache);
KlaResult<Tileset> parse_tileset(std::string_view path, std::span<const std::uint8_t> bytes);
KlaResult<Template> parse_template(std::string_view path, std::span<const std::uint8_t> bytes,
                                   const TiledFiles& files, TiledResourceCache* cache);

struct TextPosition {
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t column = 1;  // in characters
};
// The position of byte `offset` of `text`, counted on from `from` when it lies before it.
TextPosition advance_position(std::string_view text, TextPosition from, std::size_t offset);

// The line (from 1) and column (in characters, from 1) of byte `offset` of `text`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset);

}  // namespace velmora::assets::tiled
