#pragma once
// The Shape asset: a collision shape of its own, a box, a circle or nothing. Only a meta file.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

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

}  // namespace kiln::kla
