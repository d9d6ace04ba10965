#pragma once
// Integer collision shapes in whole world units: rectangles (half-open: x1 <= x < x2), circles,
// points and the empty shape, with overlap, containment and distance tests.

#include <cstdint>
#include <optional>

namespace kiln::kle {

struct Rect {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend constexpr bool operator==(Rect, Rect) = default;
};

struct Circle {
    std::int32_t x = 0, y = 0;
    std::uint32_t radius = 0;
    friend constexpr bool operator==(Circle, Circle) = default;
};

struct Point {
    std::int32_t x = 0, y = 0;
    friend constexpr bool operator==(Point, Point) = default;
};

class CollisionShape {
public:
    enum class Kind : std::uint8_t { Rectangle = 0, Circle = 1, Point = 2, Empty = 3 };

    constexpr CollisionShape() : kind_(Kind::Empty), rect_{} {}
    constexpr CollisionShape(Rect r) : kind_(Kind::Rectangle), rect_(r) {}
    constexpr CollisionShape(Circle c) : kind_(Kind::Circle), circle_(c) {}
    constexpr CollisionShape(Point p) : kind_(Kind::Point), point_(p) {}

    static constexpr CollisionShape rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
        return Rect{x1, y1, x2, y2};
    }
    static constexpr CollisionShape circle(std::int32_t x, std::int32_t y, std::uint32_t radius) {
        return Circle{x, y, radius};
    }
    static constexpr CollisionShape point(std::int32_t x, std::int32_t y) { return Point{x, y}; }
    static constexpr CollisionShape empty() { return {}; }

    constexpr Kind kind() const { return kind_; }
    // The variant's values; only for a shape of that kind.
    constexpr const Rect& as_rectangle() const { return rect_; }
    constexpr const Circle& as_circle() const { return circle_; }
    constexpr const Point& as_point() const { return point_; }

    // Moved by (dx, dy) in wrapping 32-bit arithmetic; `Empty` stays `Empty`.
    CollisionShape translated(std::int32_t dx, std::int32_t dy) const;
    // Whether `other` lies wholly inside this shape.
    bool contains(const CollisionShape& other) const {
        if (kind_ == Kind::Rectangle && other.kind_ == Kind::Rectangle) {
            // Strictly inside on the far edges.
            const Rect& o = other.rect_;
            return o.x1 >= rect_.x1 && o.y1 >= rect_.y1 && o.x2 < rect_.x2 && o.y2 < rect_.y2;
        }
        return contains_other_kinds(other);
    }
    // Whether the two shapes share an area. Symmetric.
    bool overlaps(const CollisionShape& other) const {
        if (kind_ == Kind::Rectangle && other.kind_ == Kind::Rectangle) {
            const Rect& a = rect_;
            const Rect& b = other.rect_;
            return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
        }
        return overlaps_other_kinds(other);
    }
    // The distance between the closest points, 0 when they overlap or touch; none when either
    // shape is `Empty`. Symmetric.
    std::optional<float> distance(const CollisionShape& other) const;

    friend bool operator==(const CollisionShape& a, const CollisionShape& b);

private:
    bool contains_other_kinds(const CollisionShape& other) const;
    bool overlaps_other_kinds(const CollisionShape& other) const;

    Kind kind_;
    union {
        Rect rect_;
        Circle circle_;
        Point point_;
    };
};

}  // namespace kiln::kle
