/*
 * Implements the tests of integer collision shapes: translation, containment, overlap, distance
 * and equality. Coordinates are 32-bit, and differences are taken in 64-bit or saturating
 * arithmetic so the integer math cannot overflow, while lengths are compared as 32-bit floats.
 * Overlap and distance first order each pair by kind rank, so every pair of kinds is handled once,
 * with the lower rank first. Containment is not symmetric and dispatches on this shape's kind. The
 * header's inline paths handle rectangle against rectangle and send every other pair to the
 * methods here.
 */
#include "kiln/kle/collision_detection/collision_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kiln::kle {

namespace {

// The bounds are held as 64-bit values so that `std::clamp` compares them against 64-bit sums.
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// For example, 2147483647 - (-1) is 2147483648 in 64 bits, which clamps to 2147483647.
std::int32_t saturate_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }
std::int32_t saturating_sub(std::int32_t a, std::int32_t b) { return saturate_i32(std::int64_t{a} - b); }
std::int32_t saturating_add(std::int32_t a, std::int32_t b) { return saturate_i32(std::int64_t{a} + b); }
// The addition is done unsigned, so it wraps modulo 2^32 instead of overflowing a signed type:
// 2147483647 + 1 gives -2147483648.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// For example, a radius of 70000 squares to 4900000000, which is above the 32-bit maximum, so the
// result is 4294967295.
std::uint32_t saturating_square(std::uint32_t r) {
    const std::uint64_t sq = std::uint64_t{r} * r;
    return static_cast<std::uint32_t>(std::min(sq, kU32Max));
}

std::uint32_t magnitude(std::int32_t v) {
    // The value is negated in 64 bits, so -2147483648 gives 2147483648, which still fits in 32
    // unsigned bits.
    return v < 0 ? static_cast<std::uint32_t>(-(std::int64_t{v})) : static_cast<std::uint32_t>(v);
}

// Callers pass differences of two int32 values, so `-v` stays within range.
std::uint64_t magnitude64(std::int64_t v) { return v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v); }

// The bounding square of a circle: both coordinate differences (saturating) within the radius.
bool in_bounding_square(const Circle& c, const Point& p) {
    return magnitude(saturating_sub(p.x, c.x)) <= c.radius && magnitude(saturating_sub(p.y, c.y)) <= c.radius;
}

bool rect_has_point(const Rect& r, std::int32_t x, std::int32_t y) {
    // The rectangle is half-open, so a point on x2 or y2 lies outside it.
    return r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2;
}

// Squared length in 32-bit floats of a difference taken exactly.
float squared_gap(std::int64_t dx, std::int64_t dy) {
    // Differences above 2^24 lose their low bits when converted to float.
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    return fx * fx + fy * fy;
}

float gap_length(std::int64_t dx, std::int64_t dy) { return std::sqrt(squared_gap(dx, dy)); }

std::int64_t clamp_into(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

// The point of the closed rectangle [x1, x2] × [y1, y2] nearest to (x, y).
std::pair<std::int64_t, std::int64_t> nearest_in_closed(const Rect& r, std::int32_t x, std::int32_t y) {
    // The rectangle is closed here, so the nearest point may lie on the x2 or y2 edge.
    return {clamp_into(x, r.x1, r.x2), clamp_into(y, r.y1, r.y2)};
}

bool circle_has_point_exactly(const Circle& c, std::int32_t x, std::int32_t y, std::uint32_t squared_radius) {
    // The squared radius is rounded to float too, and a point exactly on the circle counts as
    // inside.
    return static_cast<float>(squared_radius) >= squared_gap(std::int64_t{x} - c.x, std::int64_t{y} - c.y);
}

bool rect_contains(const Rect& r, const CollisionShape& other) {
    switch (other.kind()) {
        case CollisionShape::Kind::Rectangle: {
            const Rect& o = other.as_rectangle();
            // A rectangle equal to `r` is not contained, because `o.x2 < r.x2` fails.
            return o.x1 >= r.x1 && o.y1 >= r.y1 && o.x2 < r.x2 && o.y2 < r.y2;
        }
        case CollisionShape::Kind::Circle: {
            const Circle& c = other.as_circle();
            // The radius is capped at INT32_MAX so it can go through the saturating int32 helpers.
            const auto radius = static_cast<std::int32_t>(std::min<std::uint64_t>(c.radius, kI32Max));
            return saturating_sub(c.x, radius) > r.x1 && saturating_sub(c.y, radius) > r.y1 &&
                   saturating_add(c.x, radius) < r.x2 && saturating_add(c.y, radius) < r.y2;
        }
        case CollisionShape::Kind::Point: return rect_has_point(r, other.as_point().x, other.as_point().y);
        case CollisionShape::Kind::Empty: return false;
    }
    return false;
}

bool circle_contains(const Circle& c, const CollisionShape& other) {
    switch (other.kind()) {
        case CollisionShape::Kind::Rectangle: {
            // Every corner inside the circle.
            const Rect& o = other.as_rectangle();
            // The squared radius saturates, so radii above 65535 all give the same bound.
            const std::uint32_t r2 = saturating_square(c.radius);
            return circle_has_point_exactly(c, o.x1, o.y1, r2) && circle_has_point_exactly(c, o.x2, o.y1, r2) &&
                   circle_has_point_exactly(c, o.x1, o.y2, r2) && circle_has_point_exactly(c, o.x2, o.y2, r2);
        }
        case CollisionShape::Kind::Circle: {
            // The inner circle fits: s <= r and centre distance <= r - s, exactly.
            const Circle& o = other.as_circle();
            // After this check `room` below cannot underflow.
            if (o.radius > c.radius) return false;
            using Wide = unsigned __int128;
            // The differences reach nearly 2^32 and their squares nearly 2^64, so their sum needs
            // 128 bits. For example, an outer circle of radius 10 at (0,0) and an inner one of
            // radius 4 at (3,4) give 25 <= 36, so it fits.
            const std::uint64_t dx = magnitude64(std::int64_t{o.x} - c.x);
            const std::uint64_t dy = magnitude64(std::int64_t{o.y} - c.y);
            const std::uint64_t room = c.radius - o.radius;
            return Wide{dx} * dx + Wide{dy} * dy <= Wide{room} * room;
        }
        case CollisionShape::Kind::Point: return in_bounding_square(c, other.as_point());
        case CollisionShape::Kind::Empty: return false;
    }
    return false;
}

bool rect_overlaps_circle(const Rect& r, const Circle& c) {
    // The nearest point is found from the centre and half-extents. For example, with x1=0 and
    // x2=10, hx=5 and mx=5; a centre at x=20 gives 15, clamped to 5, so qx=10.
    const std::int32_t hx = saturating_sub(r.x2, r.x1) / 2;
    const std::int32_t hy = saturating_sub(r.y2, r.y1) / 2;
    const std::int32_t mx = saturating_add(r.x1, hx);
    const std::int32_t my = saturating_add(r.y1, hy);
    const std::int64_t qx = std::int64_t{mx} + clamp_into(saturating_sub(c.x, mx), -std::int64_t{hx}, hx);
    const std::int64_t qy = std::int64_t{my} + clamp_into(saturating_sub(c.y, my), -std::int64_t{hy}, hy);
    // The comparison is strict, so a circle that only touches the nearest point does not overlap.
    return static_cast<float>(saturating_square(c.radius)) > squared_gap(c.x - qx, c.y - qy);
}

bool circles_overlap(const Circle& a, const Circle& b) {
    // The sum of the radii is capped before squaring, so two large radii cannot wrap.
    const auto sum = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a.radius} + b.radius, kU32Max));
    return static_cast<float>(saturating_square(sum)) > squared_gap(std::int64_t{a.x} - b.x, std::int64_t{a.y} - b.y);
}

// Shapes in canonical order: rectangle before circle before point.
int rank(CollisionShape::Kind k) { return static_cast<int>(k); }

}  // namespace

CollisionShape CollisionShape::translated(std::int32_t dx, std::int32_t dy) const {
    switch (kind_) {
        case Kind::Rectangle:
            return Rect{wrapping_add(rect_.x1, dx), wrapping_add(rect_.y1, dy), wrapping_add(rect_.x2, dx),
                        wrapping_add(rect_.y2, dy)};
        case Kind::Circle: return Circle{wrapping_add(circle_.x, dx), wrapping_add(circle_.y, dy), circle_.radius};
        case Kind::Point: return Point{wrapping_add(point_.x, dx), wrapping_add(point_.y, dy)};
        case Kind::Empty: return {};
    }
    return {};
}

bool CollisionShape::contains_other_kinds(const CollisionShape& other) const {
    switch (kind_) {
        case Kind::Rectangle: return rect_contains(rect_, other);
        case Kind::Circle: return circle_contains(circle_, other);
        case Kind::Point: return other.kind_ == Kind::Point && other.point_ == point_;
        case Kind::Empty: return false;
    }
    return false;
}

bool CollisionShape::overlaps_other_kinds(const CollisionShape& other) const {
    const CollisionShape* a = this;
    const CollisionShape* b = &other;
    // Kind values order Rectangle < Circle < Point < Empty, so after the swap `a` never ranks
    // above `b`, and each switch below needs only the kinds at or after `a`'s.
    if (rank(a->kind_) > rank(b->kind_)) std::swap(a, b);
    switch (a->kind_) {
        case Kind::Rectangle:
            switch (b->kind_) {
                case Kind::Rectangle: {
                    const Rect& p = a->rect_;
                    const Rect& q = b->rect_;
                    return p.x1 < q.x2 && q.x1 < p.x2 && p.y1 < q.y2 && q.y1 < p.y2;
                }
                case Kind::Circle: return rect_overlaps_circle(a->rect_, b->circle_);
                case Kind::Point: return rect_has_point(a->rect_, b->point_.x, b->point_.y);
                case Kind::Empty: return false;
            }
            return false;
        case Kind::Circle:
            switch (b->kind_) {
                case Kind::Circle: return circles_overlap(a->circle_, b->circle_);
                case Kind::Point: return in_bounding_square(a->circle_, b->point_);
                // Only Empty reaches this default, because a rectangle would have been swapped
                // into `a`.
                default: return false;
            }
        case Kind::Point: return b->kind_ == Kind::Point && a->point_ == b->point_;
        case Kind::Empty: return false;
    }
    return false;
}

std::optional<float> CollisionShape::distance(const CollisionShape& other) const {
    const CollisionShape* a = this;
    const CollisionShape* b = &other;
    if (rank(a->kind_) > rank(b->kind_)) std::swap(a, b);
    // Empty has the highest rank, so `b` is Empty whenever either shape is.
    if (b->kind_ == Kind::Empty) return std::nullopt;
    switch (a->kind_) {
        case Kind::Rectangle: {
            const Rect& r = a->rect_;
            switch (b->kind_) {
                case Kind::Rectangle: {
                    const Rect& q = b->rect_;
                    // The gap on each axis is how far apart the edges are, or 0 when the spans
                    // meet. For example, r=[0,10) and q=[15,20) give gx=5.
                    const std::int64_t gx = std::max({std::int64_t{q.x1} - r.x2, std::int64_t{r.x1} - q.x2, std::int64_t{0}});
                    const std::int64_t gy = std::max({std::int64_t{q.y1} - r.y2, std::int64_t{r.y1} - q.y2, std::int64_t{0}});
                    return gap_length(gx, gy);
                }
                case Kind::Circle: {
                    const Circle& c = b->circle_;
                    const auto [qx, qy] = nearest_in_closed(r, c.x, c.y);
                    // When the centre lies within the radius, the difference is negative and is
                    // clamped to 0.
                    return std::max(0.0f, gap_length(c.x - qx, c.y - qy) - static_cast<float>(c.radius));
                }
                case Kind::Point: {
                    const Point& p = b->point_;
                    const auto [qx, qy] = nearest_in_closed(r, p.x, p.y);
                    return gap_length(p.x - qx, p.y - qy);
                }
                case Kind::Empty: return std::nullopt;
            }
            return std::nullopt;
        }
        case Kind::Circle: {
            const Circle& c = a->circle_;
            if (b->kind_ == Kind::Circle) {
                const Circle& d = b->circle_;
                const float centres = gap_length(std::int64_t{c.x} - d.x, std::int64_t{c.y} - d.y);
                return std::max(0.0f, centres - static_cast<float>(c.radius) - static_cast<float>(d.radius));
            }
            // With Empty already excluded, only a point can remain here.
            const Point& p = b->point_;
            return std::max(0.0f, gap_length(std::int64_t{p.x} - c.x, std::int64_t{p.y} - c.y) - static_cast<float>(c.radius));
        }
        case Kind::Point:
            return gap_length(std::int64_t{a->point_.x} - b->point_.x, std::int64_t{a->point_.y} - b->point_.y);
        case Kind::Empty: return std::nullopt;
    }
    return std::nullopt;
}

bool operator==(const CollisionShape& a, const CollisionShape& b) {
    // Only the active union member is compared, so two Empty shapes are always equal.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case CollisionShape::Kind::Rectangle: return a.rect_ == b.rect_;
        case CollisionShape::Kind::Circle: return a.circle_ == b.circle_;
        case CollisionShape::Kind::Point: return a.point_ == b.point_;
        case CollisionShape::Kind::Empty: return true;
    }
    return false;
}

}  // namespace kiln::kle
