// The records under the World: id sets, slot tables, layer references, event names and instance
// shapes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/world/instance_id_set.hpp"
#include "velmora/world/instance_shape.hpp"
#include "velmora/world/layer.hpp"
#include "velmora/world/object_event.hpp"
#include "velmora/world/slot_table.hpp"
#include "velmora/world/testing/world_scripts.hpp"

using namespace velmora::world;
namespace vm = anvil::vm;
namespace fixture = velmora::world::testing;

namespace {

// ---- Id sets --------------------------------------------------------------------------------

std::vector<InstanceId> ids_of(const InstanceIdSet& set) { return {set.begin(), set.end()}; }

// Ids 0 to 3 go in with generation 1, and a duplicate insert reports false. Removal fills the hole
// with the last id, so the order does not stay as inserted.
TEST(InstanceIdSet, RemovalMovesTheLastIdIntoThePlace) {
    InstanceIdSet set;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(set.insert(InstanceId(i, 1)));
    EXPECT_FALSE(set.insert(InstanceId(2, 1)));
    EXPECT_TRUE(set.remove(InstanceId(1, 1)));
    EXPECT_FALSE(set.remove(InstanceId(1, 1)));
    // A stale generation is another id.
    EXPECT_FALSE(set.remove(InstanceId(2, 3)));
    // Trace: [0, 1, 2, 3], remove index 1, and the last id (3) moves into slot 1, giving [0, 3,
    // 2].
    EXPECT_EQ(ids_of(set), (std::vector<InstanceId>{{0, 1}, {3, 1}, {2, 1}}));
}

// Sets beyond the scanned size keep an index; the order and answers must match a plain list under
// the same operations.
TEST(InstanceIdSet, AgreesWithAPlainListUnderRandomOperations) {
    // A fixed seed keeps the run repeatable. The three universe sizes give sets of very different
    // sizes for the same 20000 steps, so both small and large sets are compared against the model.
    std::mt19937 rng(27);
    for (uint32_t universe : {8u, 40u, 3000u}) {
        InstanceIdSet set;
        std::vector<InstanceId> model;
        for (int step = 0; step < 20000; ++step) {
            // The generation is 1 or 3, so the same index can appear as two distinct ids, and `^
            // 2` turns one into the other.
            const InstanceId id(rng() % universe, 1 + 2 * (rng() % 2));
            const auto it = std::find(model.begin(), model.end(), id);
            // Two of every three steps insert, so the set tends to grow until most of the universe
            // is present.
            if (rng() % 3 != 0) {
                ASSERT_EQ(set.insert(id), it == model.end());
                if (it == model.end()) model.push_back(id);
            } else {
                ASSERT_EQ(set.remove(id), it != model.end());
                if (it != model.end()) {
                    *it = model.back();
                    model.pop_back();
                }
            }
            // Queries the same index with the other generation, which catches a lookup that
            // matches on the index alone.
            ASSERT_EQ(set.contains(InstanceId(id.index, id.generation ^ 2)),
                      std::find(model.begin(), model.end(), InstanceId(id.index, id.generation ^ 2)) != model.end());
        }
        EXPECT_EQ(ids_of(set), model) << universe;
        // Draining every id must leave the set empty, which exercises removal from a full set as
        // well.
        for (InstanceId id : model) EXPECT_TRUE(set.remove(id));
        EXPECT_TRUE(set.empty());
    }
}

// ---- Slot tables ----------------------------------------------------------------------------

TEST(SlotTable, TheMostRecentlyFreedSlotIsReusedFirst) {
    // Trace: "a", "b" and "c" take 0, 1 and 2. Freeing 0 and then 2 makes 2 the most recently
    // freed, so next_free is 2 and "d" takes it. "e" then takes 0, and "f" gets the fresh slot 3,
    // leaving next_free at 4.
    SlotTable<std::string> t;
    EXPECT_EQ(t.insert("a"), 0u);
    EXPECT_EQ(t.insert("b"), 1u);
    EXPECT_EQ(t.insert("c"), 2u);
    EXPECT_EQ(t.remove(0), "a");
    EXPECT_EQ(t.remove(2), "c");
    EXPECT_EQ(t.len(), 1u);
    EXPECT_EQ(t.next_free(), 2u);
    EXPECT_EQ(t.insert("d"), 2u);
    EXPECT_EQ(t.insert("e"), 0u);
    EXPECT_EQ(t.insert("f"), 3u);
    EXPECT_EQ(t.next_free(), 4u);
    std::string seen;
    t.for_each([&](uint64_t i, const std::string& v) { seen += std::to_string(i) + v; });
    // for_each visits occupied slots in ascending slot order, not in insertion order.
    EXPECT_EQ(seen, "0e1b2d3f");
    // clear drops every slot, not just the values, so numbering restarts at 0 and earlier ids are
    // no longer contained.
    t.clear();
    EXPECT_EQ(t.slot_count(), 0u);
    EXPECT_EQ(t.insert("g"), 0u);
    EXPECT_FALSE(t.contains(1));
    // An id beyond the table makes get return null instead of aborting.
    EXPECT_EQ(t.get(5), nullptr);
}

// Indexing or removing a vacant or never-allocated slot aborts with "invalid key" rather than
// returning a value.
TEST(SlotTableDeathTest, AVacantIdIsAnInvalidKey) {
    SlotTable<int> t;
    t.insert(1);
    t.remove(0);
    EXPECT_DEATH(t[0], "invalid key");
    EXPECT_DEATH(t.remove(7), "invalid key");
}

// ---- Layer references -----------------------------------------------------------------------

TEST(LayerRef, NumbersAreIdsStringsAreNamesTheRestFails) {
    // Numbers and booleans become ids. Integer -1 wraps to all-ones, 1.9 truncates to 1, true
    // becomes 1 and NaN becomes 0.
    vm::Interpreter interp;
    vm::Context& cx = interp.context();
    EXPECT_EQ(layer_ref_from_value(vm::Value::integer(-1))->id(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(layer_ref_from_value(vm::Value::number(1.9))->id(), 1u);
    EXPECT_EQ(layer_ref_from_value(vm::Value::boolean(true))->id(), 1u);
    EXPECT_EQ(layer_ref_from_value(vm::Value::number(std::nan("")))->id(), 0u);
    // A string becomes a name reference that holds the same interned string pointer.
    vm::String* name = vm::intern_string(cx, "Instances");
    auto by_name = layer_ref_from_value(vm::Value::string(name));
    ASSERT_FALSE(by_name->is_id());
    EXPECT_EQ(by_name->name(), name);
    // Any other value fails, and the error names "string" as expected and the kind of value that
    // was found.
    for (auto [value, found] : {std::pair{vm::Value::array(vm::Array::create(cx)), "array"},
                                {vm::Value(), "undefined"}}) {
        auto r = layer_ref_from_value(value);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().expected, "string");
        EXPECT_EQ(r.error().found, found);
    }
}

// ---- Event names ----------------------------------------------------------------------------

TEST(ObjectEvent, SnakeCaseNamesRoundTrip) {
    // Names are snake case and variants are CamelCase, and from_name accepts only the snake-case
    // form, so "Step" is not found. From numbers, 9 is Draw, while 12 and -1 are rejected.
    EXPECT_EQ(object_event_name(ObjectEvent::RoomStart), "room_start");
    EXPECT_EQ(object_event_name(ObjectEvent::AnimationEnd), "animation_end");
    EXPECT_EQ(object_event_variant(ObjectEvent::DrawBegin), "DrawBegin");
    for (ObjectEvent e : kObjectEvents) EXPECT_EQ(object_event_from_name(object_event_name(e)), e);
    EXPECT_EQ(object_event_from_name("Step"), std::nullopt);
    EXPECT_EQ(object_event_from_value(9), ObjectEvent::Draw);
    EXPECT_EQ(object_event_from_value(12), std::nullopt);
    EXPECT_EQ(object_event_from_value(-1), std::nullopt);
}

// ---- Instance shapes ------------------------------------------------------------------------

class InstanceShapes : public ::testing::Test {
protected:
    // The shape table gives kFiveFrames the box shape, while kOneFrame has no entry.
    kla::AssetDatabase assets = fixture::test_assets();
    SpriteShapeTable shapes{{fixture::kFiveFrames, fixture::kBoxShape}};

    // Builds an instance with the given sprite and scale. An optional mask override is built from
    // the shape asset's `first` member together with its id.
    InstanceShape shape(kla::AssetId sprite, float sx, float sy, std::optional<kla::AssetId> mask = {}) {
        Instance inst;
        inst.sprite.id = sprite;
        inst.image_xscale = sx;
        inst.image_yscale = sy;
        if (mask) inst.mask = InstanceMask{assets.get_shared<kla::ShapeAsset>(*mask)->first, *mask};
        return instance_shape(inst, shapes, assets);
    }
};

TEST_F(InstanceShapes, FromTheMaskTheSpriteOrAUnitBoxScaled) {
    using S = InstanceShape;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        S got, want;
    };
    // Expected results: no shape gives a unit box, the sprite's box is scaled, a zero scale gives
    // an empty shape, an override mask wins over the sprite, and an infinite x scale clamps x to
    // the int32 minimum and the width to the uint32 maximum.
    const Case cases[] = {
        {"no mask: a 1 × 1 box", shape(fixture::kOneFrame, 1, 1), S::box(0, 0, 1, 1)},
        {"the sprite's mask", shape(fixture::kFiveFrames, 1, 1), S::box(-2, -3, 4, 6)},
        {"scaled", shape(fixture::kFiveFrames, 2, 0.5f), S::box(-4, -1, 8, 3)},
        // A negative scale mirrors the box around the position: x = -2·-1 + min(-4, 0) = -2.
        {"mirrored", shape(fixture::kFiveFrames, -1, -2), S::box(-2, -6, 4, 12)},
        {"a zero scale is empty", shape(fixture::kFiveFrames, 0, 1), S{}},
        {"the override wins", shape(fixture::kFiveFrames, 1, 1, fixture::kCircleShape), S::circle(1, 2, 5)},
        // The y scale does not change a circle's radius.
        {"circle scaled", shape(fixture::kOneFrame, -2, 3, fixture::kCircleShape), S::circle(-2, 6, 10)},
        {"infinite scale saturates", shape(fixture::kFiveFrames, inf, 1),
         S::box(std::numeric_limits<int32_t>::min(), -3, 4294967295u, 6)},
    };
    // Every case is computed first and then compared, with its label printed on failure.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(CollisionShapeAt, MovesByThePositionAndSaturatesTheEdges) {
    // A box at offset (-2, -3) of size 4 × 6, placed at (10, 20), spans 8..12 by 17..23.
    const auto placed = collision_shape_at(InstanceShape::box(-2, -3, 4, 6), 10, 20);
    EXPECT_EQ(placed, kle::CollisionShape::rectangle(8, 17, 12, 23));
    // 2147483000 + 10 = 2147483010 still fits, but adding the huge width would overflow, so the
    // right edge clamps to the int32 maximum.
    const auto far = collision_shape_at(InstanceShape::box(10, 0, 4294967295u, 1), 2147483000, 0);
    EXPECT_EQ(far, kle::CollisionShape::rectangle(2147483010, 0, 2147483647, 1));
    // A circle's centre (1, 2) moves by (-1, -2) to (0, 0), and its radius is unchanged.
    EXPECT_EQ(collision_shape_at(InstanceShape::circle(1, 2, 5), -1, -2), kle::CollisionShape::circle(0, 0, 5));
    // An empty shape stays empty wherever it is placed.
    EXPECT_EQ(collision_shape_at(InstanceShape{}, 3, 4), kle::CollisionShape::empty());
}

}  // namespace
