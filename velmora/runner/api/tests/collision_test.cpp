// The collision module through its registered builtins: queries against placed shapes, the three
// result forms, array targets, the query instance, distances and Shape assets.

#include "velmora/runner/api/collision.hpp"
#include "velmora/runner/api/tests/object_fixture.hpp"

namespace velmora::runner::api::object::testing {
namespace {

using world::InstanceState;

// Shapes by id (as scripts write them): 1024 a 10 × 10 box at offset 0; 1025 a circle of radius
// 10; 1026 empty; 1027 a circle of radius 8; 1028 and 1029 circles of radius 3 and 4; 1030 a
// 20 × 10 box at offset (−5, 0). Animations: 1040 with mask 1027, 1041 without a mask.
class Collision : public ObjectScripts {
protected:
    // Registration failure is fatal because no later test can run without the builtins. `k` is
    // created with `o` as its second argument, and queries naming `o` then find instances of `k`.
    void SetUp() override {
        if (!w.host.add_builtins(collision::collision_builtins())) anvil::fatal("collision builtins not registered");
        add_shape(1024, kla::Shape{kla::ShapeBox{{0, 0}, {10, 10}}});
        add_shape(1025, kla::Shape{kla::ShapeCircle{{0, 0}, 10}});
        add_shape(1026, kla::Shape{kla::ShapeEmpty{}});
        add_shape(1027, kla::Shape{kla::ShapeCircle{{2, -3}, 8}});
        add_shape(1028, kla::Shape{kla::ShapeCircle{{0, 0}, 3}});
        add_shape(1029, kla::Shape{kla::ShapeCircle{{0, 0}, 4}});
        add_shape(1030, kla::Shape{kla::ShapeBox{{-5, 0}, {20, 10}}});
        // Animation 1040 borrows shape 1027 as its mask, while 1041 has none.
        add_animation(1040, 1, 0.1f, kla::AssetId{1027});
        add_animation(1041, 1, 0.1f);
        ASSERT_EQ(run(R"(
            global.o = object_create("o", undefined, {});
            global.k = object_create("k", global.o, {});
            global.stranger = object_create("other_object", undefined, {});
            global.list = ds_list_create();
        )"),
                  "");
    }
};

struct PairCase {
    const char* name;
    // The candidate fields are spliced into the instance's creation struct.
    const char* candidate;  // the fields of the one instance of "k"
    const char* query;      // gives the hit (the instance's handle) or not
    bool hit;
};

class Pairs : public Collision, public ::testing::WithParamInterface<PairCase> {};

TEST_P(Pairs, OneQueryAgainstOneCandidate) {
    const PairCase& c = GetParam();
    // The candidate is an instance of `k`, so targets naming `o` reach it through `k`.
    ASSERT_EQ(run(std::string("global.t = instance_create_depth(0, 0, 0, global.k, {") + c.candidate + "});"), "");
    // The first value says whether the query found the candidate. The second must always be true,
    // so any result other than undefined or the candidate fails the test.
    EXPECT_EQ(run(std::string("var r = ") + c.query + "; log(r == global.t, r == undefined || r == global.t);"),
              std::string(c.hit ? "true" : "false") + " true\n");
}

INSTANTIATE_TEST_SUITE_P(
    Collision, Pairs,
    ::testing::Values(
        PairCase{"shared_edge", "x: 10, mask_index: 1024", "collision_rectangle(0, 0, 10, 10, global.o)", false},
        PairCase{"past_edge", "x: 10, mask_index: 1024", "collision_rectangle(0, 0, 11, 10, global.o)", true},
        PairCase{"point_left_edge", "mask_index: 1024", "overlap_point(0, 5, global.o)", true},
        PairCase{"point_top_edge", "mask_index: 1024", "overlap_point(5, 0, global.k)", true},
        PairCase{"point_right_edge", "mask_index: 1024", "overlap_point(10, 5, global.o)", false},
        PairCase{"point_bottom_edge", "mask_index: 1024", "overlap_point(5, 10, global.o)", false},
        PairCase{"point_in_bounding_square", "mask_index: 1025", "overlap_point(9, 9, global.o)", true},
        PairCase{"point_past_bounding_square", "mask_index: 1025", "overlap_point(11, 0, global.o)", false},
        PairCase{"reversed_rectangle", "mask_index: 1024", "collision_rectangle(10, 0, 0, 10, global.o)", false},
        PairCase{"reversed_rectangle_spanned", "mask_index: 1030", "collision_rectangle(10, 0, 0, 10, global.o)", true},
        PairCase{"scale_zero", "mask_index: 1024, image_xscale: 0", "collision_rectangle(-99, -99, 99, 99, global.o)", false},
        PairCase{"scaled_up", "mask_index: 1024, image_yscale: 3", "overlap_point(5, 25, global.o)", true},
        PairCase{"float_point", "x: 10, mask_index: 1024", "overlap_point(10.9, 5, global.o)", true},
        PairCase{"negative_half_point", "mask_index: 1024", "overlap_point(-0.5, 5, global.o)", true},
        PairCase{"position_truncated", "x: 9.9, mask_index: 1024", "overlap_point(9, 5, global.o)", true},
        PairCase{"circle_query", "x: 10, mask_index: 1024", "collision_circle(22, 5, 3, global.o)", true},
        PairCase{"circle_query_far", "x: 10, mask_index: 1024", "collision_circle(30, 5, 3, global.o)", false},
        PairCase{"instance_target", "mask_index: 1024", "collision_rectangle(0, 0, 1, 1, global.t)", true},
        PairCase{"other_object", "mask_index: 1024", "collision_rectangle(0, 0, 1, 1, global.stranger)", false},
        PairCase{"array_target", "mask_index: 1024", "collision_rectangle(0, 0, 1, 1, [global.stranger, undefined, global.o])", true},
        PairCase{"empty_array", "mask_index: 1024", "collision_rectangle(0, 0, 1, 1, [])", false},
        PairCase{"moved_self", "mask_index: 1024", "overlap_instance(5, 5, global.o, global.t)", true},
        PairCase{"moved_apart", "mask_index: 1024", "overlap_instance(10, 0, global.o, global.t)", false},
        PairCase{"calling_self", "mask_index: 1024", "undefined; with (global.t) r = overlap_instance(3, 0, global.o)", true},
        PairCase{"empty_query", "mask_index: 1026", "overlap_instance(0, 0, global.o, global.t)", false}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(Collision, InactiveInstancesAreNeverHit) {
    // A deactivated instance is missed whether it is named directly or through its object. A
    // destroyed one is not found at all.
    EXPECT_EQ(run(R"(
        global.t = instance_create_depth(0, 0, 0, global.k, {mask_index: 1024});
        instance_deactivate_object(global.t);
        log(collision_rectangle(0, 0, 5, 5, global.o), collision_rectangle(0, 0, 5, 5, global.t));
        instance_activate_object(global.t);
        log(overlap_point_any(1, 1, global.t));
        instance_destroy(global.t);
        log(overlap_point_any(1, 1, global.t), overlap_point_any(1, 1, global.o));
    )"),
              "undefined undefined\ntrue\nfalse false\n");
}

TEST_F(Collision, AListGainsTheHitsAfterWhatItHeldAndCountsThem) {
    // Hits are appended after the three numbers the list already held, and the call returns the
    // count. The second call names `a` both directly and through `o`, so it adds two entries. The
    // last call moves `b` onto `a` and counts both.
    EXPECT_EQ(run(R"(
        global.a = instance_create_depth(0, 0, 0, global.k, {mask_index: 1024});
        global.b = instance_create_depth(5, 0, 0, global.o, {mask_index: 1024});
        instance_create_depth(50, 0, 0, global.o, {mask_index: 1024});
        ds_list_add(global.list, 1, 2, 3);
        log(collision_rectangle_list(0, 0, 8, 8, global.o, global.list), ds_list_size(global.list));
        log(ds_list_find_index(global.list, global.a), ds_list_find_index(global.list, global.b));
        log(collision_circle_list(2, 2, 1, [global.a, global.o], global.list), ds_list_size(global.list));
        log(overlap_point_list(100, 100, global.o, global.list), overlap_instance_list(0, 0, global.o, global.list, global.b));
    )"),
              "2 5\n3 4\n2 7\n0 2\n");
}

TEST_F(Collision, HitsBeforeABadElementStay) {
    // A bad element raises an error only when the scan reaches it. Hits found before it stay in
    // the list, and a first-hit query that succeeds earlier never sees it.
    EXPECT_EQ(run(R"(
        global.a = instance_create_depth(0, 0, 0, global.k, {mask_index: 1024});
        try { overlap_point_list(1, 1, [global.o, 5, global.o], global.list); } catch (e) { log(string(e)); }
        log(ds_list_size(global.list));
        log(collision_rectangle(0, 0, 2, 2, [global.o, 5]) == global.a);
        try { collision_rectangle(0, 0, 2, 2, [global.stranger, "x", global.o]); } catch (e) { log(string(e)); }
        log(collision_rectangle(0, 0, 2, 2, [undefined, global.o]) == global.a);
        try { overlap_point(1, 1, [undefined, global.o]); } catch (e) { log(string(e)); }
        try { overlap_point_any(1, 1, [undefined]); } catch (e) { log(string(e)); }
        log(overlap_point_list(1, 1, [undefined, global.o], global.list));
    )"),
              "collision arrays must be either instances or objects\n1\ntrue\n"
              "collision arrays must be either instances or objects\ntrue\n"
              "collision arrays must be either instances or objects\n"
              "collision arrays must be either instances or objects\n1\n");
}

TEST_F(Collision, AGoneQueryInstanceHitsNothingAndAMissingSelfFails) {
    // Both instances are created with a shape so that the gone one could have hit if it were still
    // present.
    EXPECT_EQ(run(R"(
        global.a = instance_create_depth(0, 0, 0, global.k, {mask_index: 1024});
        global.gone = instance_create_depth(0, 0, 0, global.stranger, {mask_index: 1024});
        instance_destroy(global.gone);
    )"),
              "");
    // Collection removes the destroyed instance, so its handle names nothing after this.
    w.world.collect_destroyed();
    EXPECT_EQ(run(R"(
        log(overlap_instance(0, 0, global.o, global.gone), overlap_instance_any(0, 0, global.o, global.gone));
        log(overlap_instance_list(0, 0, global.o, global.list, global.gone), ds_list_size(global.list));
        try { overlap_instance(0, 0, global.o); } catch (e) { log(string(e)); }
        try { overlap_instance_list(0, 0, global.o, global.list); } catch (e) { log(string(e)); }
        with ({}) try { overlap_instance_any(0, 0, global.o); } catch (e) { log(string(e)); }
        ds_list_add(global.list, 1);
        log(ds_list_size(global.list));
    )"),
              "undefined false\n0 0\n`self` must be an Instance\n`self` must be an Instance\n"
              "`self` must be an Instance\n1\n");
}

class CollisionErrors : public Collision, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CollisionErrors, AreTheConversionsTexts) {
    // `i` is a plain `o` instance and `l` is the list, giving each call a valid value next to the
    // bad one.
    EXPECT_EQ(run(std::string("global.i = instance_create_depth(0, 0, 0, global.o); var i = global.i; var l = global.list; ") +
                  GetParam().call + ";"),
              std::string("error: runtime error: ") + GetParam().error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Collision, CollisionErrors,
    ::testing::Values(
        ErrorCase{"collision_circle(0, 0, -1, i)", "type error, expected u32, found integer out of range"},
        ErrorCase{"collision_circle(0, 0, undefined, i)", "type error, expected u32, found undefined"},
        ErrorCase{"collision_rectangle(0, 0, 1, 1, 5)", "type error, expected a valid CollisionTarget type, found integer"},
        ErrorCase{"collision_rectangle(0, 0, 1, 1)", "type error, expected a valid CollisionTarget type, found undefined"},
        ErrorCase{"collision_rectangle(0, 0, 1, 1, l)", "type error, expected a valid CollisionTarget type, found another UserData"},
        ErrorCase{"collision_rectangle(0, 0, 1)", "type error, expected an i32 argument for a y-coordinate, found no parameter"},
        ErrorCase{"overlap_point(\"a\", 0, i)", "type error, expected i32, found string"},
        ErrorCase{"overlap_point(3000000000, 0, i)", "type error, expected i32, found integer out of range"},
        ErrorCase{"overlap_point_list(0, 0, i)", "type error, expected user data, found undefined"},
        ErrorCase{"overlap_point_list(0, 0, i, i)", "type error, expected DsList, found a different user data"},
        ErrorCase{"overlap_instance(0, 0, i, 5)", "type error, expected user data, found integer"},
        ErrorCase{"overlap_instance(0, 0, i, global.o)", "type error, expected ObjectUserData, found a different user data"},
        ErrorCase{"distance_to_point(0)", "type error, expected an i32 argument for a y-coordinate, found no parameter"},
        ErrorCase{"distance_to_point(0, 0)", "`self` must be an Instance"},
        ErrorCase{"distance_to_object(i)", "`self` must be an Instance"},
        ErrorCase{"distance_to_object({})", "type error, expected a valid CollisionTarget type, found object"},
        ErrorCase{"shape_get_offset()", "type error, expected i64, found undefined"},
        ErrorCase{"shape_get_dimensions(1041)", "invalid asset id, required Shape"},
        ErrorCase{"shape_get_dimensions(99)", "invalid asset id, required Shape"}));

// ---- Distances ----------------------------------------------------------------------------------

TEST_F(Collision, DistancesToAPointClampIntoTheShape) {
    // The point is clamped into the box 0..10 before measuring. (5, 5) and the edge point (10, 5)
    // give 0. (13, 14) clamps to (10, 10), so dx 3 and dy 4 give 5. With zero scale the distance
    // is infinity.
    EXPECT_EQ(run(R"(
        global.a = instance_create_depth(0, 0, 0, global.o, {mask_index: 1024});
        with (global.a) log(distance_to_point(5, 5), distance_to_point(10, 5), distance_to_point(13, 14));
        global.a.image_xscale = 0;
        with (global.a) log(distance_to_point(5, 5) == infinity);
    )"),
              "0 0 5\ntrue\n");
}

TEST_F(Collision, DistancesToObjectsTakeTheNearestActiveInstance) {
    // Radii are 3 and 4 with centres 10 apart, giving a gap of 3. Naming `o` picks the nearer of
    // `b` and `c`. Moving `b` to 5 makes them overlap, which reads 0, not a negative distance.
    // After `o` is deactivated, naming `o` finds nothing, yet naming `b` directly still gives 0.
    // An undefined element is skipped, but 5 is rejected.
    EXPECT_EQ(run(R"(
        global.a = instance_create_depth(0, 0, 0, global.stranger, {mask_index: 1028});
        global.b = instance_create_depth(10, 0, 0, global.k, {mask_index: 1029});
        global.c = instance_create_depth(30, 0, 0, global.o, {mask_index: 1029});
        with (global.a) log(distance_to_object(global.b), distance_to_object(global.o), distance_to_object([global.c, global.b]));
        global.b.x = 5;
        with (global.a) log(distance_to_object(global.b));
        instance_deactivate_object(global.o);
        with (global.a) {
            log(distance_to_object(global.b));
            try { distance_to_object(global.o); } catch (e) { log(string(e)); }
            try { distance_to_object([]); } catch (e) { log(string(e)); }
            try { distance_to_object([global.o, undefined]); } catch (e) { log(string(e)); }
            try { distance_to_object([undefined, 5]); } catch (e) { log(string(e)); }
        }
    )"),
              "3 3 3\n0\n0\nno instance of the provided object was found\n"
              "no instance of the provided object was found\nno instance of the provided object was found\n"
              "collision arrays must be either instances or objects\n");
}

TEST_F(Collision, EmptyShapesAndRemovedInstancesInDistances) {
    // An empty shape named directly measures infinity. Inside an array it leaves no instance
    // found. A gone instance reports that its id does not exist, whether named alone or after the
    // empty one.
    EXPECT_EQ(run(R"(
        global.a = instance_create_depth(0, 0, 0, global.stranger, {mask_index: 1024});
        global.e = instance_create_depth(5, 0, 0, global.k, {mask_index: 1026});
        global.gone = instance_create_depth(50, 0, 0, global.o, {mask_index: 1024});
        instance_destroy(global.gone);
    )"),
              "");
    w.world.collect_destroyed();
    EXPECT_EQ(run(R"(
        with (global.a) {
            log(distance_to_object(global.e) == infinity);
            try { distance_to_object([global.e]); } catch (e) { log(string(e)); }
            try { distance_to_object([global.e, global.gone]); } catch (e) { log(string(e)); }
            try { distance_to_object(global.gone); } catch (e) { log(string(e)); }
        }
        with (global.e) try { distance_to_object(global.stranger); } catch (e) { log(string(e)); }
    )"),
              "true\nno instance of the provided object was found\ninstance_id provided does not exist\n"
              "instance_id provided does not exist\nno instance of the provided object was found\n");
}

TEST_F(Collision, ShapeAssetsReadThroughAnAnimationsMask) {
    // Circle 1027 has radius 8, so it is 16 across. Animation 1040 reads the same size and the (2,
    // -3) offset through its mask. Box 1030 keeps its (-5, 0) offset, and the empty shape gives 0
    // × 0.
    EXPECT_EQ(run(R"(
        var d = shape_get_dimensions(1027);
        var m = shape_get_dimensions(1040);
        var o = shape_get_offset(1040);
        var w = shape_get_offset(1030);
        var e = shape_get_dimensions(1026);
        log(d[0], d[1], m[0], m[1], o[0], o[1], w[0], w[1], e[0], e[1]);
    )"),
              "16 16 16 16 2 -3 -5 0 0 0\n");
}

}  // namespace
}  // namespace velmora::runner::api::object::testing
