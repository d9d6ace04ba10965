/*
 * Reads a Shape asset's TOML, where a `kind` tag chooses box, circle or empty, and wraps the
 * result as an asset entry. The tag is either a key of a table or the first element of an array.
 * read_tag turns it into a ShapeKind, and the matching record reader fills that variant's fields
 * from the rest. load_shape parses a meta file's text this way and stores the shape behind a
 * shared pointer.
 */
#include "kiln/kla/shape.hpp"

#include <optional>
#include <span>

#include "kiln/kla/meta_file.hpp"

namespace kiln::kla {

TomlResult<std::array<std::int32_t, 2>> read_shape_offset(const TomlValue& v) { return read_toml_pair<std::int32_t>(v, true); }

TomlResult<std::array<std::uint32_t, 2>> read_shape_dimensions(const TomlValue& v) {
    return read_toml_pair<std::uint32_t>(v, true);
}

namespace {

// The position of each name is its ShapeKind value, so this order must stay box, circle, empty.
constexpr std::array<std::string_view, 3> kShapeKinds{"box", "circle", "empty"};

TomlResult<ShapeKind> read_tag(const TomlValue& v) {
    if (!v.is(TomlKind::String)) return anvil::unexpected(TomlError::invalid_type(v.found(), "variant identifier", v.position()));
    for (std::size_t i = 0; i < kShapeKinds.size(); ++i)
        if (v.as_string() == kShapeKinds[i]) return static_cast<ShapeKind>(i);
    return anvil::unexpected(TomlError::unknown_variant(v.as_string(), kShapeKinds, v.position()));
}

template <class Variant>
TomlResult<Shape> wrap(TomlResult<Variant> r) {
    // Turns one variant's reader result into a Shape, passing any error through unchanged.
    if (!r) return anvil::unexpected(std::move(r).error());
    return Shape{std::move(*r)};
}

}  // namespace

TomlResult<Shape> TomlRead<Shape>::read(const TomlValue& v) {
    if (v.is(TomlKind::Table) || v.is(TomlKind::DateTime)) {
        const TomlTable entries = table_entries(v);
        const TomlEntry* tag = nullptr;
        // The first `kind` key found is taken as the tag.
        for (const TomlEntry& e : entries)
            if (e.key == "kind") {
                tag = &e;
                break;
            }
        if (!tag) return anvil::unexpected(TomlError::missing_field("kind", v.position()));
        auto kind = read_tag(tag->value);
        // The tag's error is placed under the `kind` key.
        if (!kind) return anvil::unexpected(std::move(std::move(kind).error().in_key("kind")));
        switch (*kind) {
            // The whole entry list, tag included, goes to the variant's record reader.
            case ShapeKind::Box: return wrap(read_record_entries<ShapeBox>(entries, v.position()));
            case ShapeKind::Circle: return wrap(read_record_entries<ShapeCircle>(entries, v.position()));
            // An empty shape reads no other fields.
            case ShapeKind::Empty: return Shape{ShapeEmpty{}};
        }
    }
    if (v.is(TomlKind::Array)) {
        const TomlArray& elements = v.as_array();
        // An empty array has no tag, which is reported as a missing `kind`.
        if (elements.empty()) return anvil::unexpected(TomlError::missing_field("kind", v.position()));
        auto kind = read_tag(elements.front());
        if (!kind) return anvil::unexpected(std::move(std::move(kind).error().in_index(0)));
        // The elements after the tag are read by position: ["box", [0, 0], [4, 2]] gives offset 0,
        // 0 and dimensions 4, 2.
        const std::span<const TomlValue> fields(elements.data() + 1, elements.size() - 1);
        switch (*kind) {
            case ShapeKind::Box: return wrap(read_record_elements<ShapeBox>(fields, v.position()));
            case ShapeKind::Circle: return wrap(read_record_elements<ShapeCircle>(fields, v.position()));
            case ShapeKind::Empty: return Shape{ShapeEmpty{}};
        }
    }
    // Tables, date-times and arrays are handled above, so any other type lands here.
    return anvil::unexpected(TomlError::invalid_type(v.found(), "internally tagged enum Shape", v.position()));
}

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_shape(std::unique_ptr<BinaryReader>, MetaProperties meta, std::string text,
                                                        MetaPath meta_path, LoadFlags) {
    // A parse error is returned as it is; on success the entry's data vector stays empty.
    auto shape = parse_asset_properties<Shape>(text);
    if (!shape) return anvil::unexpected(std::move(shape).error());
    return make_entry(std::move(meta), std::move(meta_path), {},
                      ShapeAsset{std::make_shared<Shape>(std::move(*shape)), {}});
}

}  // namespace kiln::kla
