#pragma once
// The Shape asset: a collision shape of its own, a box, a circle or nothing. Only a meta file.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct ShapeBox {
    std::array<std::int32_t, 2> offset{};
    std::array<std::uint32_t, 2> dimensions{};
    bool operator==(const ShapeBox&) const = default;
};

struct ShapeCircle {
    std::array<std::int32_t, 2> offset{};
    std::uint32_t radius = 0;
    bool operator==(const ShapeCircle&) const = default;
};

struct ShapeEmpty {
    bool operator==(const ShapeEmpty&) const = default;
};

enum class ShapeKind : std::uint32_t { Box = 0, Circle = 1, Empty = 2 };

struct Shape {
    std::variant<ShapeBox, ShapeCircle, ShapeEmpty> value = ShapeEmpty{};

    ShapeKind kind() const { return static_cast<ShapeKind>(value.index()); }
    bool operator==(const Shape&) const = default;
};

// The Shape kind's payload; the data value is always empty.
struct ShapeAsset {
    static constexpr std::string_view kind_name = "Shape";
    static constexpr bool engine_kind = true;
    using Shared = Shape;

    std::shared_ptr<Shape> shape;
    std::vector<std::uint8_t> data;

    std::shared_ptr<Shape>& shared() { return shape; }
    const std::shared_ptr<Shape>& shared() const { return shape; }
};

// Exactly two i32 / u32 values.
TomlResult<std::array<std::int32_t, 2>> read_shape_offset(const TomlValue& v);
TomlResult<std::array<std::uint32_t, 2>> read_shape_dimensions(const TomlValue& v);

template <>
struct TomlRecord<ShapeBox> {
    static constexpr std::string_view name = "ShapeBox";
    static constexpr auto fields = std::tuple{
        toml_field<&ShapeBox::offset>("offset", &read_shape_offset),
        toml_field<&ShapeBox::dimensions>("dimensions", &read_shape_dimensions),
    };
};

template <>
struct TomlRecord<ShapeCircle> {
    static constexpr std::string_view name = "ShapeCircle";
    static constexpr auto fields = std::tuple{
        toml_field<&ShapeCircle::offset>("offset", &read_shape_offset),
        toml_field<&ShapeCircle::radius>("radius"),
    };
};

// Tagged by `kind` ("box", "circle", "empty"): a table whose other keys are the variant's fields,
// or an array of the tag followed by the variant's fields.
template <>
struct TomlRead<Shape> {
    static TomlResult<Shape> read(const TomlValue& v);
};

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_shape(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                        std::string text, MetaPath meta_path, LoadFlags flags);

}  // namespace kiln::kla
