/*
 * Reads Tiled XML maps, tilesets and templates with pugixml into the Map, Tileset and Template
 * types. parse_map reads the map's attributes and properties, then its tilesets (embedded, or
 * external files read through TiledFiles and shared through the optional TiledResourceCache),
 * sorts them by first gid and reads the layers in document order, descending into groups. Objects
 * may pull in templates, which may pull in a tileset of their own. Errors are ErrorReports whose
 * text begins with the path, line and column of the offending element, worked out by a Source that
 * follows the document forward. Bytes the XML parser leaves unread after the document only produce
 * a warning.
 */
#include "velmora/assets/tiled/tiled_map.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "kiln/kla/base64.hpp"
#include "kiln/kla/bounded_inflate.hpp"
#include "velmora/assets/log.hpp"

namespace velmora::assets::tiled {

using anvil::util::ErrorReport;

std::string_view property_type_name(PropertyType type) {
    switch (type) {
        case PropertyType::Bool: return "bool";
        case PropertyType::Int: return "int";
        case PropertyType::Float: return "float";
        case PropertyType::String: return "string";
        case PropertyType::Color: return "color";
        case PropertyType::File: return "file";
        case PropertyType::Object: return "object";
        case PropertyType::Class: return "class";
    }
    // Reached only for a value outside the enum; it falls back to "string", the type
    // read_properties assumes when none is written.
    return "string";
}

std::string_view object_shape_name(ObjectShape shape) {
    switch (shape) {
        case ObjectShape::Rect: return "Rect";
        case ObjectShape::Ellipse: return "Ellipse";
        case ObjectShape::Point: return "Point";
        case ObjectShape::Polygon: return "Polygon";
        case ObjectShape::Polyline: return "Polyline";
        case ObjectShape::Text: return "Text";
    }
    return "Rect";
}

const Property* Properties::find(std::string_view name) const {
    // Linear scan; the first property with the name wins.
    for (const Property& p : items)
        if (p.name == name) return &p;
    return nullptr;
}

void Properties::set(Property p) {
    // A property already present is overwritten in place, so it keeps its position and the newest
    // value wins.
    for (Property& q : items)
        if (q.name == p.name) {
            q = std::move(p);
            return;
        }
    items.push_back(std::move(p));
}

const Properties* Tileset::tile_properties(std::uint32_t id) const {
    // Binary search, which relies on `tiles` being sorted by id with no repeats, as
    // read_tileset_element leaves it.
    auto it = std::lower_bound(tiles.begin(), tiles.end(), id, [](const TileProperties& t, std::uint32_t v) { return t.id < v; });
    return it != tiles.end() && it->id == id ? &it->properties : nullptr;
}

bool Tileset::has_tile(std::uint32_t id) const {
    // With a tilecount, every id below it is a tile, e.g. ids 0 to 9 for a count of 10; without
    // one, only ids that have a <tile> entry count.
    if (tile_count) return id < *tile_count;
    return tile_properties(id) != nullptr;
}

std::string join_reference(std::string_view referring_file, std::string_view reference) {
    // A reference starting with a separator is taken as it stands; otherwise it is appended to the
    // referring file's folder without normalising, so "rooms/x.tmx" and "../tilesets/a.tsx" give
    // "rooms/../tilesets/a.tsx", and a referring file with no folder gives the reference
    // unchanged.
    if (!reference.empty() && (reference.front() == '/' || reference.front() == '\\')) return std::string(reference);
    const std::size_t slash = referring_file.find_last_of("/\\");
    if (slash == std::string_view::npos) return std::string(reference);
    std::string out(referring_file.substr(0, slash + 1));
    out += reference;
    return out;
}

// Lines and columns in characters, counted on from `from` (a place before `offset`).
TextPosition advance_position(std::string_view text, TextPosition from, std::size_t offset) {
    // An offset before `from` cannot be reached by counting forward, so the count restarts from
    // the default position; only bytes not of the form 10xxxxxx advance the column, so a two-byte
    // "é" moves it by one.
    offset = std::min(offset, text.size());
    if (offset < from.offset) from = TextPosition{};
    for (std::size_t i = from.offset; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++from.line;
            from.column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++from.column;  // a character starts here
        }
    }
    from.offset = offset;
    return from;
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    const TextPosition p = advance_position(text, TextPosition{}, offset);
    return {p.line, p.column};
}

namespace {

template <class T>
using Res = KlaResult<T>;

// One file being read: its path and text, for the places named in errors.
struct Source {
    std::string_view path;
    std::string_view text;
    // The reader and cache are handed on to the tilesets and templates this file refers to;
    // `cache` may be null, and then nothing is looked up or stored.
    const TiledFiles& files;
    TiledResourceCache* cache;
    // Places are asked for in document order, so each continues from the last one.
    mutable TextPosition last{};

    std::string place(const pugi::xml_node& node) const {
        // A null node gives the path alone, with no line and column.
        if (!node) return std::string(path);
        // pugixml gives an element's offset at its name; the place is its "<".
        std::ptrdiff_t offset = node.offset_debug();
        if (node.type() == pugi::node_element && offset > 0) --offset;
        // Moving on from `last` keeps a run of places in document order linear in the file's size;
        // an earlier node still gets the right place, because advance_position then counts again
        // from the start.
        last = advance_position(text, last, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, offset)));
        return fmt::format("{}:{}:{}", path, last.line, last.column);
    }
    ErrorReport error(const pugi::xml_node& node, std::string_view message) const {
        return ErrorReport(fmt::format("{}: {}", place(node), message));
    }
};

// pugixml ends a document at its first NUL byte and passes over text and elements after the
// first element, so bytes there are never read: a file that was cut off and padded, or that
// grew, still parses. Such bytes are warned about from where they start.
void warn_about_bytes_after_the_end(const pugi::xml_document& doc, std::string_view path, std::string_view text) {
    // find gives npos when there is no NUL, which min turns into the text's size.
    std::size_t end = std::min(text.find('\0'), text.size());
    if (const pugi::xml_node root = doc.document_element()) {
        // A second top-level element also ends what was read, from its "<".
        if (const pugi::xml_node next = root.next_sibling()) {
            std::ptrdiff_t offset = next.offset_debug();
            if (next.type() == pugi::node_element && offset > 0) --offset;  // at its "<"
            end = std::min(end, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, offset)));
        }
    }
    // The start moves back to the first non-blank byte after the last ">" before the end, which
    // also catches trailing text with no NUL: "<map/>junk" warns about 4 bytes starting right
    // after the ">", while "<map/>\n" warns about nothing.
    const std::size_t last_markup = text.substr(0, end).find_last_of('>');
    std::size_t after = last_markup == std::string_view::npos ? 0 : last_markup + 1;
    while (after < end && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' || text[after] == '\r'))
        ++after;
    if (after < end) end = after;
    // Nothing ends early and nothing trails the markup, so there is no warning.
    if (end == text.size()) return;
    const auto [line, column] = line_and_column(text, end);
    assets_log().warn("{}:{}:{}: the {} bytes from here to the end of the file lie after the XML document and are not read",
                      path, line, column, text.size() - end);
}

Res<pugi::xml_document*> parse_xml(pugi::xml_document& doc, std::string_view path, std::span<const std::uint8_t> bytes) {
    // The bytes are read as UTF-8 rather than guessed; on failure, result.offset becomes a line
    // and column the same way as every other place.
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!result) {
        const auto [line, column] = line_and_column(text, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, result.offset)));
        return anvil::unexpected(ErrorReport(fmt::format("{}:{}:{}: {}", path, line, column, result.description())));
    }
    warn_about_bytes_after_the_end(doc, path, text);
    return &doc;
}

// Maps a null C string to an empty view, so callers can compare without checking.
std::string_view text_view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

template <class Int>
bool parse_int(std::string_view s, Int& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Same rules for floats; from_chars also accepts forms such as "1e3", "inf" and "nan".
bool parse_float(std::string_view s, float& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

Res<std::optional<std::uint32_t>> opt_u32(const Source& src, const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = node.attribute(name);
    // A missing attribute is no error: the empty optional lets each caller choose its default.
    if (!a) return std::optional<std::uint32_t>();
    std::uint32_t v = 0;
    if (!parse_int(text_view(a.value()), v))
        return anvil::unexpected(src.error(node, fmt::format("attribute `{}` is not a whole number from 0 to 4294967295: `{}`", name, a.value())));
    return std::optional<std::uint32_t>(v);
}

Res<std::uint32_t> req_u32(const Source& src, const pugi::xml_node& node, const char* name) {
    auto v = opt_u32(src, node, name);
    if (!v) return anvil::unexpected(std::move(v).error());
    // Both failures carry the element's place: a bad value through opt_u32, a missing one here.
    if (!*v) return anvil::unexpected(src.error(node, fmt::format("<{}> has no attribute `{}`", node.name(), name)));
    return **v;
}

Res<float> opt_float(const Source& src, const pugi::xml_node& node, const char* name, float fallback) {
    const pugi::xml_attribute a = node.attribute(name);
    // `fallback` is returned as given when the attribute is absent; read_object passes the value a
    // template already set.
    if (!a) return fallback;
    float v = 0.0f;
    if (!parse_float(text_view(a.value()), v))
        return anvil::unexpected(src.error(node, fmt::format("attribute `{}` is not a number: `{}`", name, a.value())));
    return v;
}

Res<bool> opt_flag(const Source& src, const pugi::xml_node& node, const char* name, bool fallback) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return fallback;
    const std::string_view v = text_view(a.value());
    // Only these four spellings are accepted; "True" or "yes" is an error.
    if (v == "1" || v == "true") return true;
    if (v == "0" || v == "false") return false;
    return anvil::unexpected(src.error(node, fmt::format("attribute `{}` is neither 0 nor 1: `{}`", name, v)));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "#AARRGGBB" ("#" optional) → r, g, b, a.
std::optional<std::array<std::uint8_t, 4>> parse_colour(std::string_view s) {
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Only 6 or 8 hex digits are accepted, so short forms such as "#FFF" fail.
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    // "#FF8000" gives {255, 128, 0, 255}; "#80FF0000" has its alpha first and gives {255, 0, 0,
    // 128}.
    if (s.size() == 6) return std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], 255};
    return std::array<std::uint8_t, 4>{bytes[1], bytes[2], bytes[3], bytes[0]};
}

Res<Properties> read_properties(const Source& src, const pugi::xml_node& owner) {
    Properties out;
    // Several <properties> blocks are merged in document order, and a name written twice keeps its
    // last value through Properties::set.
    for (const pugi::xml_node& props : owner.children("properties")) {
        for (const pugi::xml_node& node : props.children("property")) {
            Property p;
            const pugi::xml_attribute name = node.attribute("name");
            if (!name) return anvil::unexpected(src.error(node, "<property> has no attribute `name`"));
            p.name = name.value();
            // A property with no `type` is a string; its value is the `value` attribute or, when
            // that is absent, the element's text.
            const std::string_view type = text_view(node.attribute("type").as_string("string"));
            const pugi::xml_attribute value_attr = node.attribute("value");
            const std::string_view value = value_attr ? text_view(value_attr.value()) : text_view(node.child_value());
            if (type == "string") {
                p.type = PropertyType::String;
                p.text = value;
            } else if (type == "bool") {
                p.type = PropertyType::Bool;
                // A bool with no value reads as empty text, which is neither spelling and fails.
                if (value == "true") p.b = true;
                else if (value != "false")
                    return anvil::unexpected(src.error(node, fmt::format("property `{}` is not true or false: `{}`", p.name, value)));
            } else if (type == "int") {
                p.type = PropertyType::Int;
                if (!parse_int(value, p.i))
                    return anvil::unexpected(src.error(node, fmt::format("property `{}` is not a 32-bit integer: `{}`", p.name, value)));
            } else if (type == "float") {
                p.type = PropertyType::Float;
                if (!parse_float(value, p.f))
                    return anvil::unexpected(src.error(node, fmt::format("property `{}` is not a number: `{}`", p.name, value)));
            } else if (type == "color") {
                // Colours, files and object references stay as the written text; nothing here
                // checks them.
                p.type = PropertyType::Color;
                p.text = value;
            } else if (type == "file") {
                p.type = PropertyType::File;
                p.text = value;
            } else if (type == "object") {
                p.type = PropertyType::Object;
                p.text = value;
            } else if (type == "class") {
                // Only the type is kept for class properties; their member values are not read.
                p.type = PropertyType::Class;
            } else {
                return anvil::unexpected(src.error(node, fmt::format("property `{}` has the unknown type `{}`", p.name, type)));
            }
            out.set(std::move(p));
        }
    }
    return out;
}

// A tile count beyond what the image holds lets tile ids through that no tile has. The image
// size is what the file says, and margins and spacing only make room for fewer tiles, so the
// bound taken here is never below the true one; a count within it passes silently.
void warn_about_more_tiles_than_the_image_holds(const Source& src, const Tileset& ts, const pugi::xml_node& image) {
    // There is nothing to compare without a tilecount, and a zero tile size would divide by zero.
    if (!ts.tile_count || ts.tile_width == 0 || ts.tile_height == 0) return;
    std::uint32_t width = 0, height = 0;
    // Missing or unreadable image sizes skip the check rather than fail the read.
    if (!parse_int(text_view(image.attribute("width").value()), width) ||
        !parse_int(text_view(image.attribute("height").value()), height))
        return;
    // Example: 16 × 16 tiles in a 64 × 40 image hold 4 × 2 = 8, so a tilecount of 10 warns and 8
    // passes; the 64-bit product cannot overflow.
    const std::uint64_t holds = std::uint64_t{width / ts.tile_width} * (height / ts.tile_height);
    if (*ts.tile_count <= holds) return;
    // An image with a source already had its place worked out, so that place is reused.
    const std::string place = ts.image_source ? ts.image_place : src.place(image);
    assets_log().warn(
        "{}: the tileset claims {} tiles, but its image of {} × {} pixels holds at most {} tiles of {} × {}", place,
        *ts.tile_count, width, height, holds, ts.tile_width, ts.tile_height);
}

// The tileset element's own content (attributes, properties, tiles).
Res<Tileset> read_tileset_element(const Source& src, const pugi::xml_node& node) {
    Tileset ts;
    // The name is optional and empty when missing; tile width and height are required.
    ts.name = node.attribute("name").value();
    auto tw = req_u32(src, node, "tilewidth");
    if (!tw) return anvil::unexpected(std::move(tw).error());
    auto th = req_u32(src, node, "tileheight");
    if (!th) return anvil::unexpected(std::move(th).error());
    auto count = opt_u32(src, node, "tilecount");
    if (!count) return anvil::unexpected(std::move(count).error());
    ts.tile_width = *tw;
    ts.tile_height = *th;
    ts.tile_count = *count;
    auto props = read_properties(src, node);
    if (!props) return anvil::unexpected(std::move(props).error());
    ts.properties = std::move(*props);
    if (const pugi::xml_node image = node.child("image")) {
        if (const pugi::xml_attribute source = image.attribute("source")) {
            ts.image_source = std::string(text_view(source.value()));
            // The place is kept because the missing-image warning for an external tileset is given
            // after parse_tileset returns, when this file's Source is gone.
            ts.image_place = src.place(image);
        }
        // Called after image_source is set, since the warning chooses its place by it.
        warn_about_more_tiles_than_the_image_holds(src, ts, image);
    }
    for (const pugi::xml_node& tile : node.children("tile")) {
        auto id = req_u32(src, tile, "id");
        if (!id) return anvil::unexpected(std::move(id).error());
        auto tile_props = read_properties(src, tile);
        if (!tile_props) return anvil::unexpected(std::move(tile_props).error());
        ts.tiles.push_back(TileProperties{*id, std::move(*tile_props)});
    }
    // Stable, so entries sharing an id keep their document order, which the merge below depends
    // on; tile_properties' binary search needs the result sorted.
    std::stable_sort(ts.tiles.begin(), ts.tiles.end(), [](const TileProperties& a, const TileProperties& b) { return a.id < b.id; });
    // A tile written twice keeps its last properties.
    std::vector<TileProperties> unique;
    unique.reserve(ts.tiles.size());
    for (TileProperties& t : ts.tiles) {
        if (!unique.empty() && unique.back().id == t.id) unique.back() = std::move(t);
        else unique.push_back(std::move(t));
    }
    ts.tiles = std::move(unique);
    return ts;
}

// A tileset image that is not a file draws nothing in Tiled; the game does not read it, but a
// developer should learn what is there instead.
void warn_about_a_missing_image(const Tileset& ts, std::string_view tileset_file, const TiledFiles& files) {
    // The image path is resolved against the file holding the tileset, e.g. "tilesets/a.tsx" with
    // "../img/a.png" checks "tilesets/../img/a.png".
    if (!ts.image_source) return;
    const std::string path = join_reference(tileset_file, *ts.image_source);
    switch (files.kind_of(path)) {
        case PathKind::File: return;
        case PathKind::Missing:
            assets_log().warn("{}: the tileset's image `{}` does not exist", ts.image_place, path);
            return;
        case PathKind::Folder:
            assets_log().warn("{}: the tileset's image `{}` is a folder, not a file", ts.image_place, path);
            return;
        case PathKind::Other:
            assets_log().warn("{}: the tileset's image `{}` is not a regular file", ts.image_place, path);
            return;
    }
}

Res<std::shared_ptr<const Tileset>> load_tileset_file(const Source& src, const pugi::xml_node& at, std::string_view reference) {
    // The joined, unnormalised path is both the cache key and the path read.
    std::string path = join_reference(src.path, reference);
    if (src.cache)
        if (auto cached = src.cache->get_tileset(path)) return cached;
    auto bytes = src.files.read(path, kiln::kla::kMaxTiledFileSize);
    // The read error keeps its own text and gains, as context, the place of the referring element.
    if (!bytes) return anvil::unexpected(std::move(bytes).error().context(fmt::format("{}: cannot read the tileset `{}`", src.place(at), path)));
    // parse_tileset is given no file reader, so an external tileset cannot refer to further files.
    auto parsed = parse_tileset(path, *bytes);
    if (!parsed) return anvil::unexpected(std::move(parsed).error());
    warn_about_a_missing_image(*parsed, path, src.files);
    auto shared = std::make_shared<const Tileset>(std::move(*parsed));
    // Two threads that miss the cache at once both parse and both insert; the second replaces the
    // first, and the first caller keeps its own copy.
    if (src.cache) src.cache->insert_tileset(std::move(path), shared);
    return std::shared_ptr<const Tileset>(std::move(shared));
}

// A <tileset> element of a map or template: embedded, or by `source`.
Res<MapTileset> read_map_tileset(const Source& src, const pugi::xml_node& node) {
    auto first = opt_u32(src, node, "firstgid");
    if (!first) return anvil::unexpected(std::move(first).error());
    MapTileset out;
    // A missing firstgid counts as 1, leaving gid 0 for empty cells; 0 itself and any value with a
    // bit of kGidFlagMask set are out of range.
    out.first_gid = first->value_or(1);
    if (out.first_gid == 0 || (out.first_gid & kGidFlagMask) != 0)
        return anvil::unexpected(src.error(node, fmt::format("firstgid {} is out of range", out.first_gid)));
    if (const pugi::xml_attribute source = node.attribute("source")) {
        auto loaded = load_tileset_file(src, node, text_view(source.value()));
        if (!loaded) return anvil::unexpected(std::move(loaded).error());
        out.tileset = std::move(*loaded);
    } else {
        // Embedded tilesets are never cached; each belongs to this one element.
        auto ts = read_tileset_element(src, node);
        if (!ts) return anvil::unexpected(std::move(ts).error());
        // An embedded tileset's image is resolved against the file that embeds it.
        warn_about_a_missing_image(*ts, src.path, src.files);
        out.tileset = std::make_shared<const Tileset>(std::move(*ts));
    }
    return out;
}

Res<std::shared_ptr<const Template>> load_template_file(const Source& src, const pugi::xml_node& at, std::string_view reference) {
    std::string path = join_reference(src.path, reference);
    // A cached template is returned before any read or parse.
    if (src.cache)
        if (auto cached = src.cache->get_template(path)) return cached;
    auto bytes = src.files.read(path, kiln::kla::kMaxTiledFileSize);
    if (!bytes) return anvil::unexpected(std::move(bytes).error().context(fmt::format("{}: cannot read the template `{}`", src.place(at), path)));
    // Unlike a tileset, a template gets the reader and the cache, because it may refer to a
    // tileset file of its own.
    auto parsed = parse_template(path, *bytes, src.files, src.cache);
    if (!parsed) return anvil::unexpected(std::move(parsed).error());
    auto shared = std::make_shared<const Template>(std::move(*parsed));
    if (src.cache) src.cache->insert_template(std::move(path), shared);
    return std::shared_ptr<const Template>(std::move(shared));
}

// An object: its template first (when it has one), then its own attributes over it. A gid of the
// object's own resolves against `tilesets` (the map's, or the template's own list).
Res<Object> read_object(const Source& src, const pugi::xml_node& node, const std::vector<MapTileset>& tilesets,
                        bool tilesets_are_the_maps) {
    Object obj;
    // The template's object is copied whole, with its tile, shape and properties, and everything
    // below overrides it.
    if (const pugi::xml_attribute t = node.attribute("template")) {
        auto tmpl = load_template_file(src, node, text_view(t.value()));
        if (!tmpl) return anvil::unexpected(std::move(tmpl).error());
        obj = (*tmpl)->object;
    }
    // The place is always this element's, even over a template copy, so errors and warnings point
    // into the referring file.
    obj.place = src.place(node);
    auto id = opt_u32(src, node, "id");
    if (!id) return anvil::unexpected(std::move(id).error());
    // An object without an id keeps the template's id.
    obj.id = id->value_or(obj.id);
    if (const pugi::xml_attribute a = node.attribute("name")) obj.name = a.value();
    // `class` wins over `type` when both are written.
    if (const pugi::xml_attribute a = node.attribute("class")) obj.class_name = a.value();
    else if (const pugi::xml_attribute b = node.attribute("type")) obj.class_name = b.value();
    struct FloatField {
        const char* name;
        float* field;
    };
    // Each field's current value is its fallback, so unset attributes keep the template's numbers
    // or the Object defaults.
    for (const FloatField f : {FloatField{"x", &obj.x}, FloatField{"y", &obj.y}, FloatField{"width", &obj.width},
                               FloatField{"height", &obj.height}, FloatField{"rotation", &obj.rotation}}) {
        auto v = opt_float(src, node, f.name, *f.field);
        if (!v) return anvil::unexpected(std::move(v).error());
        *f.field = *v;
    }
    auto visible = opt_flag(src, node, "visible", obj.visible);
    if (!visible) return anvil::unexpected(std::move(visible).error());
    obj.visible = *visible;

    // Only a shape child changes the shape; without one, the template's shape or the default
    // stays, and the first match in this order wins.
    if (node.child("ellipse")) obj.shape = ObjectShape::Ellipse;
    else if (node.child("point")) obj.shape = ObjectShape::Point;
    else if (node.child("polygon")) obj.shape = ObjectShape::Polygon;
    else if (node.child("polyline")) obj.shape = ObjectShape::Polyline;
    else if (node.child("text")) obj.shape = ObjectShape::Text;

    auto gid = opt_u32(src, node, "gid");
    if (!gid) return anvil::unexpected(std::move(gid).error());
    // resolve_gid fills `t` with the tileset index, tile id and flip flags for the gid.
    if (*gid) {
        LayerTile t;
        switch (resolve_gid(**gid, tilesets, t)) {
            // An Empty result clears any tile the template gave.
            case GidLookup::Empty: obj.tile.reset(); break;
            case GidLookup::NoTileset:
                // The message shows the gid with the flag bits masked off.
                return anvil::unexpected(src.error(node, fmt::format("object {}: tile gid {} lies in none of the tilesets", obj.id, **gid & ~kGidFlagMask)));
            case GidLookup::Found:
                // The tileset index is kept only for the map's list; an index into a template's
                // own one-entry list would not point at the map's tilesets.
                obj.tile = ObjectTile{tilesets[t.tileset_index].tileset,
                                      tilesets_are_the_maps ? std::optional<std::size_t>(t.tileset_index) : std::nullopt,
                                      t.id, t.flip_h, t.flip_v, t.flip_d};
                break;
        }
    }
    auto props = read_properties(src, node);
    if (!props) return anvil::unexpected(std::move(props).error());
    // The object's own properties are set over the template's by name: same names are replaced,
    // new ones appended.
    for (Property& p : props->items) obj.properties.set(std::move(p));
    return obj;
}

Res<void> decode_csv(const Source& src, const pugi::xml_node& data, std::string_view text, std::vector<std::uint32_t>& out) {
    // `out` is already sized to the layer, so its size is the expected tile count.
    const char* p = text.data();
    const char* end = p + text.size();
    auto skip_space = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    };
    std::size_t n = 0;
    skip_space();
    while (p < end) {
        std::uint32_t v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        // A sign, a non-digit or a value above 4294967295 stops here; values are counted from 1 in
        // messages.
        if (ec != std::errc() || next == p)
            return anvil::unexpected(src.error(data, fmt::format("CSV value {} is not a tile id from 0 to 4294967295", n + 1)));
        // Checked before writing, so a longer list never writes past the layer.
        if (n == out.size())
            return anvil::unexpected(src.error(data, fmt::format("the CSV data holds more than the layer's {} tiles", out.size())));
        out[n++] = v;
        p = next;
        skip_space();
        // A comma after the last value is accepted: "1,2," reads two values and stops at the end.
        if (p < end) {
            if (*p != ',') return anvil::unexpected(src.error(data, fmt::format("CSV value {} is not followed by a comma", n)));
            ++p;
            skip_space();
        }
    }
    // Example: a 2 × 2 layer with "1,2,3" fails as holding 3 tiles, not 4; empty data fails the
    // same way unless the layer has no tiles.
    if (n != out.size())
        return anvil::unexpected(src.error(data, fmt::format("the CSV data holds {} tiles, not the layer's {}", n, out.size())));
    return {};
}

Res<void> decode_base64(const Source& src, const pugi::xml_node& data, std::string_view text, std::string_view compression,
                        std::vector<std::uint32_t>& out) {
    // Per-thread buffers keep their capacity from layer to layer, so repeated loads on one thread
    // do not reallocate; nothing refers to them once the call returns.
    thread_local std::vector<std::uint8_t> decoded;
    thread_local std::vector<std::uint8_t> inflated;
    if (auto ok = kiln::kla::base64_decode_trimmed_into(text, decoded); !ok)
        return anvil::unexpected(src.error(data, fmt::format("base64 layer data: {}", ok.error().message())));
    // Four bytes per tile: a 3 × 2 layer needs 24 bytes.
    const std::uint64_t want = std::uint64_t{out.size()} * 4;
    const std::vector<std::uint8_t>* bytes = &decoded;
    if (!compression.empty()) {
        kiln::kla::Compression c;
        if (compression == "zlib") c = kiln::kla::Compression::Zlib;
        else if (compression == "gzip") c = kiln::kla::Compression::Gzip;
        else if (compression == "zstd") c = kiln::kla::Compression::Zstd;
        else return anvil::unexpected(src.error(data, fmt::format("unsupported layer compression `{}`", compression)));
        // Inflation is bounded to `want` bytes with Past::Fail, so compressed data cannot grow
        // beyond the layer's size.
        auto ok = kiln::kla::inflate_bounded_into(decoded, c, kiln::kla::InflateLimit{want, kiln::kla::InflateLimit::Past::Fail, false}, inflated);
        if (!ok) return anvil::unexpected(src.error(data, fmt::format("{} layer data: {}", compression, ok.error().message())));
        bytes = &inflated;
    }
    // Too few and too many bytes both fail, with or without compression.
    if (bytes->size() != want)
        return anvil::unexpected(src.error(data, fmt::format("the layer data holds {} bytes, not the {} of its {} tiles", bytes->size(), want, out.size())));
    const std::uint8_t* b = bytes->data();
    // Each gid is little-endian: bytes 01 00 00 80 give 0x80000001.
    for (std::size_t i = 0; i < out.size(); ++i, b += 4)
        out[i] = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    return {};
}

Res<void> read_layer_list(const Source& src, const pugi::xml_node& parent, const std::vector<MapTileset>& tilesets,
                          const Map& map, std::vector<Layer>& out, int depth);

Res<Layer> read_layer(const Source& src, const pugi::xml_node& node, const std::vector<MapTileset>& tilesets,
                      const Map& map, int depth) {
    Layer layer;
    layer.name = node.attribute("name").value();
    layer.place = src.place(node);
    auto visible = opt_flag(src, node, "visible", true);
    if (!visible) return anvil::unexpected(std::move(visible).error());
    layer.visible = *visible;
    auto props = read_properties(src, node);
    if (!props) return anvil::unexpected(std::move(props).error());
    layer.properties = std::move(*props);
    const std::string_view kind = node.name();

    if (kind == "layer") {
        const pugi::xml_node data = node.child("data");
        // Infinite maps and chunked data are recognised, but their tiles are not read: such a
        // layer has no gids.
        if (map.infinite || (data && data.child("chunk"))) {
            layer.kind = LayerKind::InfiniteTiles;
            return layer;
        }
        layer.kind = LayerKind::Tiles;
        auto w = opt_u32(src, node, "width");
        if (!w) return anvil::unexpected(std::move(w).error());
        auto h = opt_u32(src, node, "height");
        if (!h) return anvil::unexpected(std::move(h).error());
        // A missing width or height is the map's.
        layer.width = w->value_or(map.width);
        layer.height = h->value_or(map.height);
        // The product is taken in 64 bits, since 65536 × 65536 would wrap to 0 in 32, and the
        // bound is checked before the vector is allocated.
        const std::uint64_t cells = std::uint64_t{layer.width} * layer.height;
        if (cells > kMaxLayerCells)
            return anvil::unexpected(src.error(node, fmt::format("layer `{}` of {} × {} tiles is too large: at most {} tiles",
                                                                 layer.name, layer.width, layer.height, kMaxLayerCells)));
        layer.gids.assign(static_cast<std::size_t>(cells), 0);
        if (!data) return layer;  // no data: every tile empty
        const std::string_view encoding = text_view(data.attribute("encoding").value());
        const std::string_view compression = text_view(data.attribute("compression").value());
        const std::string_view text = text_view(data.child_value());
        // Starts as success so that the <tile> branch, which reports its own errors, passes the
        // check below.
        Res<void> decoded{};
        if (encoding == "csv") {
            if (!compression.empty())
                return anvil::unexpected(src.error(data, fmt::format("CSV layer data cannot be compressed (`{}`)", compression)));
            decoded = decode_csv(src, data, text, layer.gids);
        } else if (encoding == "base64") {
            decoded = decode_base64(src, data, text, compression, layer.gids);
        } else if (encoding.empty()) {
            // No encoding means one <tile> per cell, in order; a <tile> without a gid is an empty
            // cell (0).
            std::size_t n = 0;
            for (const pugi::xml_node& tile : data.children("tile")) {
                if (n == layer.gids.size())
                    return anvil::unexpected(src.error(tile, fmt::format("the layer data holds more than the layer's {} tiles", layer.gids.size())));
                auto gid = opt_u32(src, tile, "gid");
                if (!gid) return anvil::unexpected(std::move(gid).error());
                layer.gids[n++] = gid->value_or(0);
            }
            if (n != layer.gids.size())
                return anvil::unexpected(src.error(data, fmt::format("the layer data holds {} tiles, not the layer's {}", n, layer.gids.size())));
        } else {
            return anvil::unexpected(src.error(data, fmt::format("unknown layer data encoding `{}`", encoding)));
        }
        if (!decoded) return anvil::unexpected(std::move(decoded).error());
        return layer;
    }
    if (kind == "objectgroup") {
        layer.kind = LayerKind::Objects;
        // Objects here resolve gids against the map's tilesets, so their tiles keep the tileset
        // index.
        for (const pugi::xml_node& o : node.children("object")) {
            auto obj = read_object(src, o, tilesets, true);
            if (!obj) return anvil::unexpected(std::move(obj).error());
            layer.objects.push_back(std::move(*obj));
        }
        return layer;
    }
    if (kind == "imagelayer") {
        // An image layer keeps only the common name, place, visibility and properties.
        layer.kind = LayerKind::Image;
        return layer;
    }
    // group
    layer.kind = LayerKind::Group;
    // Anything else is a group, since read_layer_list passes only the four layer names; depth is 0
    // at the map, so kMaxGroupDepth bounds the recursion through nested groups.
    if (depth >= kMaxGroupDepth)
        return anvil::unexpected(src.error(node, fmt::format("group layers are nested more than {} deep", kMaxGroupDepth)));
    auto children = read_layer_list(src, node, tilesets, map, layer.children, depth + 1);
    if (!children) return anvil::unexpected(std::move(children).error());
    return layer;
}

bool is_layer_element(std::string_view name) {
    return name == "layer" || name == "objectgroup" || name == "imagelayer" || name == "group";
}

Res<void> read_layer_list(const Source& src, const pugi::xml_node& parent, const std::vector<MapTileset>& tilesets,
                          const Map& map, std::vector<Layer>& out, int depth) {
    // Other children, such as <tileset> and <properties>, are skipped, and layers keep document
    // order.
    for (const pugi::xml_node& child : parent.children()) {
        if (child.type() != pugi::node_element || !is_layer_element(child.name())) continue;
        auto layer = read_layer(src, child, tilesets, map, depth);
        if (!layer) return anvil::unexpected(std::move(layer).error());
        out.push_back(std::move(*layer));
    }
    return {};
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

KlaResult<Tileset> parse_tileset(std::string_view path, std::span<const std::uint8_t> bytes) {
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, path, bytes); !ok) return anvil::unexpected(std::move(ok).error());
    // A standalone tileset never reads other files: every read fails with "no files", and there is
    // no cache.
    struct NoFiles final : TiledFiles {
        KlaResult<Bytes> read(std::string_view, std::uint64_t) const override {
            return anvil::unexpected(ErrorReport("no files"));
        }
    } no_files;
    const Source src{path, text_of(bytes), no_files, nullptr};
    const pugi::xml_node root = doc.child("tileset");
    // The error points at the root element found instead, or at the file alone when there is none.
    if (!root) return anvil::unexpected(src.error(doc.document_element(), "the file is not a Tiled tileset: no <tileset> element"));
    return read_tileset_element(src, root);
}

KlaResult<Template> parse_template(std::string_view path, std::span<const std::uint8_t> bytes, const TiledFiles& files,
                                   TiledResourceCache* cache) {
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, path, bytes); !ok) return anvil::unexpected(std::move(ok).error());
    const Source src{path, text_of(bytes), files, cache};
    const pugi::xml_node root = doc.child("template");
    if (!root) return anvil::unexpected(src.error(doc.document_element(), "the file is not a Tiled template: no <template> element"));
    Template out;
    std::vector<MapTileset> own;
    // Only the first <tileset> is read; it becomes the template's one-entry list for gid lookups.
    if (const pugi::xml_node ts = root.child("tileset")) {
        auto t = read_map_tileset(src, ts);
        if (!t) return anvil::unexpected(std::move(t).error());
        own.push_back(*t);
        out.tileset = std::move(*t);
    }
    const pugi::xml_node object = root.child("object");
    if (!object) return anvil::unexpected(src.error(root, "the template has no <object>"));
    // Templates cannot chain, which also rules out a template that refers to itself.
    if (object.attribute("template")) return anvil::unexpected(src.error(object, "a template's object cannot use a template"));
    auto obj = read_object(src, object, own, false);
    if (!obj) return anvil::unexpected(std::move(obj).error());
    out.object = std::move(*obj);
    return out;
}

KlaResult<Map> parse_map(std::string_view path, std::span<const std::uint8_t> bytes, const TiledFiles& files,
                         TiledResourceCache* cache) {
    pugi::xml_document doc;
    if (auto ok = parse_xml(doc, path, bytes); !ok) return anvil::unexpected(std::move(ok).error());
    const Source src{path, text_of(bytes), files, cache};
    const pugi::xml_node root = doc.child("map");
    if (!root) return anvil::unexpected(src.error(doc.document_element(), "the file is not a Tiled map: no <map> element"));
    Map map;
    // All four are required; a missing one fails with its name.
    for (auto [name, field] : {std::pair{"width", &map.width}, std::pair{"height", &map.height},
                               std::pair{"tilewidth", &map.tile_width}, std::pair{"tileheight", &map.tile_height}}) {
        auto v = req_u32(src, root, name);
        if (!v) return anvil::unexpected(std::move(v).error());
        *field = *v;
    }
    auto infinite = opt_flag(src, root, "infinite", false);
    if (!infinite) return anvil::unexpected(std::move(infinite).error());
    map.infinite = *infinite;
    if (const pugi::xml_attribute c = root.attribute("class")) map.class_name = c.value();
    if (const pugi::xml_attribute bg = root.attribute("backgroundcolor")) {
        map.background = parse_colour(text_view(bg.value()));
        // A value that is not 6 or 8 hex digits, with or without "#", fails.
        if (!map.background)
            return anvil::unexpected(src.error(root, fmt::format("backgroundcolor `{}` is not #RRGGBB or #AARRGGBB", bg.value())));
    }
    auto props = read_properties(src, root);
    if (!props) return anvil::unexpected(std::move(props).error());
    map.properties = std::move(*props);
    for (const pugi::xml_node& ts : root.children("tileset")) {
        auto t = read_map_tileset(src, ts);
        if (!t) return anvil::unexpected(std::move(t).error());
        map.tilesets.push_back(std::move(*t));
    }
    // Sorted before any layer is read, so gid lookups and the tileset indexes stored in object
    // tiles refer to the final order; stable, so equal first gids keep document order.
    std::stable_sort(map.tilesets.begin(), map.tilesets.end(),
                     [](const MapTileset& a, const MapTileset& b) { return a.first_gid < b.first_gid; });
    // `map` is passed for its size and infinite flag while its layers are being appended.
    auto layers = read_layer_list(src, root, map.tilesets, map, map.layers, 0);
    if (!layers) return anvil::unexpected(std::move(layers).error());
    return map;
}

KlaResult<Map> load_map(std::string_view path, const TiledFiles& files, TiledResourceCache* cache) {
    auto bytes = files.read(path, kiln::kla::kMaxTiledFileSize);
    // A read failure gains the map's path as context; parse errors already name it.
    if (!bytes) return anvil::unexpected(std::move(bytes).error().context(fmt::format("cannot read the Tiled map `{}`", path)));
    return parse_map(path, *bytes, files, cache);
}

}  // namespace velmora::assets::tiled
