// Collision shapes: overlap, containment and distance as tables of cases.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>

#include "kiln/kle/collision_detection/collision_shape.hpp"

using namespace kiln::kle;

namespace {

using S = CollisionShape;

// One table row: a name for SCOPED_TRACE, two shapes and the expected answer.
struct PairCase {
    const char* name;
    S a, b;
    bool expected;
};

}  // namespace

TEST(CollisionShape, Overlaps) {
    // Rectangles are half-open: the near edge is inside and the far edge is not, so rectangles
    // that only touch do not overlap. Circles that touch exactly do not overlap, and zero-radius
    // circles overlap nothing. A point is tested against a circle's bounding square: (3, 3) is √18
    // from the centre, beyond radius 3, yet it overlaps. Empty overlaps nothing. The saturation
    // row is false only because the radius sum squared is capped.
    const PairCase cases[] = {
        {"rectangles sharing area", S::rectangle(0, 0, 10, 10), S::rectangle(5, 5, 15, 15), true},
        {"rectangles only touching", S::rectangle(0, 0, 10, 10), S::rectangle(10, 0, 20, 10), false},
        {"rectangle and point on the near edge", S::rectangle(0, 0, 10, 10), S::point(0, 9), true},
        {"rectangle and point on the far edge", S::rectangle(0, 0, 10, 10), S::point(10, 5), false},
        {"two points, same coordinates", S::point(3, 4), S::point(3, 4), true},
        {"two points apart", S::point(3, 4), S::point(4, 3), false},
        {"zero circles at one centre", S::circle(1, 1, 0), S::circle(1, 1, 0), false},
        {"circles closer than their radii", S::circle(0, 0, 3), S::circle(5, 0, 3), true},
        {"circles exactly touching", S::circle(0, 0, 3), S::circle(6, 0, 3), false},
        {"point outside the bounding square", S::circle(0, 0, 3), S::point(3, 4), false},
        {"point in the bounding square's corner", S::circle(0, 0, 3), S::point(3, 3), true},
        {"circle reaching into a rectangle", S::rectangle(10, 0, 20, 10), S::circle(8, 5, 3), true},
        {"circle exactly at a rectangle's distance", S::rectangle(10, 0, 20, 10), S::circle(7, 5, 3), false},
        {"circle inside a rectangle", S::rectangle(0, 0, 100, 100), S::circle(50, 50, 1), true},
        {"circle near a rectangle's corner", S::rectangle(10, 10, 20, 20), S::circle(7, 7, 5), true},
        {"circle beyond a rectangle's corner", S::rectangle(10, 10, 20, 20), S::circle(6, 6, 5), false},
        // (r1 + r2)² saturates at the u32 limit: 70000² would exceed 66000², the limit does not.
        {"squared radius sums saturate", S::circle(0, 0, 70'000), S::circle(66'000, 0, 0), false},
        {"empty and rectangle", S::empty(), S::rectangle(0, 0, 10, 10), false},
        {"empty and empty", S::empty(), S::empty(), false},
        {"empty and point", S::point(0, 0), S::empty(), false},
    };
    // Each row is checked both ways, so overlaps must give the same answer whichever shape calls
    // it.
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.overlaps(c.b), c.expected);
        EXPECT_EQ(c.b.overlaps(c.a), c.expected);
    }
}

TEST(CollisionShape, Contains) {
    // Containment is strict at the near edge too: circle (4, 5, 4) reaches x = 0 and is not held.
    // A circle holds another when the centre distance plus the inner radius is at most its own, so
    // 6 + 4 = 10 passes and 7 + 4 = 11 fails. A circle holds a point inside its bounding square.
    // The radius of UINT32_MAX is capped at INT32_MAX, so the circle reaches the widest
    // rectangle's far edge and is not held.
    const PairCase cases[] = {
        {"rectangle strictly inside", S::rectangle(0, 0, 10, 10), S::rectangle(0, 0, 9, 9), true},
        {"rectangle reaching the far edge", S::rectangle(0, 0, 10, 10), S::rectangle(0, 0, 10, 9), false},
        {"rectangle crossing the near edge", S::rectangle(0, 0, 10, 10), S::rectangle(-1, 0, 5, 5), false},
        {"circle inside a rectangle", S::rectangle(0, 0, 10, 10), S::circle(5, 5, 4), true},
        {"circle touching a rectangle's near edge", S::rectangle(0, 0, 10, 10), S::circle(4, 5, 4), false},
        {"circle radius capped at i32", S::rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
         S::circle(0, 0, UINT32_MAX), false},
        {"point on the near corner", S::rectangle(0, 0, 10, 10), S::point(0, 0), true},
        {"point on the far edge", S::rectangle(0, 0, 10, 10), S::point(10, 0), false},
        {"rectangle holds nothing empty", S::rectangle(0, 0, 10, 10), S::empty(), false},
        // The circle holds a rectangle only with all four corners inside.
        {"rectangle with all corners in the circle", S::circle(0, 0, 10), S::rectangle(-5, -5, 5, 5), true},
        {"rectangle with two corners outside", S::circle(0, 0, 10), S::rectangle(-5, -5, 8, 8), false},
        {"rectangle with the other diagonal outside", S::circle(0, 0, 10), S::rectangle(-9, 1, 1, 9), false},
        // The inner circle must fit: its radius and its centre distance within the radius.
        {"concentric smaller circle", S::circle(0, 0, 10), S::circle(0, 0, 4), true},
        {"smaller circle touching from inside", S::circle(0, 0, 10), S::circle(6, 0, 4), true},
        {"smaller circle poking out", S::circle(0, 0, 10), S::circle(7, 0, 4), false},
        {"distant small circle", S::circle(0, 0, 10), S::circle(1000, 0, 1), false},
        {"bigger circle", S::circle(0, 0, 4), S::circle(0, 0, 10), false},
        {"equal circle", S::circle(3, 3, 4), S::circle(3, 3, 4), true},
        {"point in the bounding square", S::circle(0, 0, 3), S::point(3, 3), true},
        {"point outside the bounding square", S::circle(0, 0, 3), S::point(0, 4), false},
        {"point holds the same point", S::point(2, 2), S::point(2, 2), true},
        {"point holds no other point", S::point(2, 2), S::point(2, 3), false},
        {"point holds no rectangle", S::point(0, 0), S::rectangle(0, 0, 1, 1), false},
        {"empty holds nothing", S::empty(), S::point(0, 0), false},
    };
    // Only one order is checked, because containment is not symmetric.
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.contains(c.b), c.expected);
    }
}

TEST(CollisionShape, Distance) {
    // The expected value is optional: no distance exists when either shape is empty.
    struct Case {
        const char* name;
        S a, b;
        std::optional<float> expected;
    };
    // Distances work from the gaps between shapes. Rectangles with gaps of 3 on x and 4 on y are 5
    // apart, and a radius-2 circle at the same gaps is 5 − 2 = 3 away. Circles with centres 10
    // apart and radii 1 + 2 are 7 apart. A point on a far edge is at distance 0. The far-apart
    // points are 2³² − 1 apart, which no i32 holds, and that literal rounds to 2³² as a float.
    const Case cases[] = {
        {"rectangles apart on both axes", S::rectangle(0, 0, 10, 10), S::rectangle(13, 14, 20, 20), 5.0f},
        {"overlapping rectangles", S::rectangle(0, 0, 10, 10), S::rectangle(5, 5, 20, 20), 0.0f},
        {"rectangle and point", S::rectangle(0, 0, 10, 10), S::point(13, 14), 5.0f},
        {"point on the far edge", S::rectangle(0, 0, 10, 10), S::point(10, 10), 0.0f},
        {"rectangle and circle", S::rectangle(0, 0, 10, 10), S::circle(13, 14, 2), 3.0f},
        {"circle over a rectangle", S::rectangle(0, 0, 10, 10), S::circle(11, 5, 2), 0.0f},
        {"two circles", S::circle(0, 0, 1), S::circle(6, 8, 2), 7.0f},
        {"circle and point", S::circle(0, 0, 2), S::point(-3, -4), 3.0f},
        {"two points", S::point(0, 0), S::point(3, 4), 5.0f},
        {"far apart points", S::point(INT32_MIN, 0), S::point(INT32_MAX, 0), 4294967295.0f},
        {"empty", S::empty(), S::point(0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.distance(c.b), c.expected);
        // Distance must be the same in both orders.
        EXPECT_EQ(c.b.distance(c.a), c.expected);
    }
}

TEST(CollisionShape, TranslatedWrapsAndKeepsKinds) {
    // Both corners move by the offset; the size stays.
    EXPECT_EQ(S::rectangle(0, 0, 10, 10).translated(5, -5), S::rectangle(5, -5, 15, 5));
    EXPECT_EQ(S::circle(1, 2, 3).translated(1, 1), S::circle(2, 3, 3));
    // INT32_MAX + 1 wraps to INT32_MIN rather than saturating.
    EXPECT_EQ(S::point(INT32_MAX, 0).translated(1, 0), S::point(INT32_MIN, 0));
    EXPECT_EQ(S::empty().translated(1, 1), S::empty());
    // A point and a zero-radius circle at the same place are still different shapes.
    EXPECT_NE(S::point(1, 1), S::circle(1, 1, 0));
}
