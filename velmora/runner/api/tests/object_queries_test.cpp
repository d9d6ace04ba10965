// Object and instance queries, activation by handle and by region, and the animation's full time.

#include <cmath>

#include "velmora/runner/api/tests/object_fixture.hpp"

namespace velmora::runner::api::object::testing {
namespace {

using world::InstanceId;
using world::InstanceState;

// p ← c, and q beside them; instances of p and c interleaved by slot: p0, c1, p2, c3.
class Queries : public ObjectScripts {
protected:
    // c1 at (3, 4) and c3 at (-3, 4) are both 5 from the origin and from (0, 8), which the nearest
    // test uses for ties. The other two instances sit at the origin.
    void SetUp() override {
        ASSERT_EQ(run(R"(
            global.p = object_create("p", undefined, {});
            global.c = object_create("c", global.p, {});
            global.q = object_create("q", undefined, {});
            global.p0 = instance_create_depth(0, 0, 0, global.p, {name: "p0"});
            global.c1 = instance_create_depth(3, 4, 0, global.c, {name: "c1"});
            global.p2 = instance_create_depth(0, 0, 0, global.p, {name: "p2"});
            global.c3 = instance_create_depth(-3, 4, 0, global.c, {name: "c3"});
        )"),
                  "");
    }
    // Finds the instance by linear scan of the world's instances and returns a reference, so tests
    // can set its state directly without a script call. It is fatal if no instance has that slot.
    world::Instance& named(int slot) {
        for (auto [id, inst] : w.world.instances)
            if (id.index == uint32_t(slot)) return inst;
        anvil::fatal("no instance in that slot");
    }
};

// Lookup is exact: a different case, a trailing space, or the empty name all give undefined.
// object_get_name takes an index: true reads as 1 (c), and 2.9 as 2 (q). Indices -1 and 3 are past
// the three objects.
TEST_F(Queries, ObjectsByExactNameAndNamesByIndex) {
    EXPECT_EQ(run(R"(
        log(object("c") == global.c, object("C"), object("c "), object(""));
        log(object_get_name(global.q), object_get_name(true), object_get_name(2.9), object_get_name(0));
        try { object_get_name(-1); } catch (e) { log(string(e)); }
        try { object_get_name(3); } catch (e) { log(string(e)); }
    )"),
              "true undefined undefined undefined\nq c q p\nobject does not exist\nobject does not exist\n");
    // A reserved name is not in the index until it is defined.
    EXPECT_EQ(run("object_reserve(\"r\"); log(object(\"r\"), object_get_name(3));"), "undefined r\n");
}

// With p2 deactivated, the p family counts p0, c1, c3 in slot order as indices 0–2. Negative
// indices and indices past the end give nothing. c has only two instances, so index 2 is
// undefined, and q has none.
TEST_F(Queries, FindCountsDescendantsInSlotOrderSkippingDeactivated) {
    named(2).state = InstanceState::Deactivated;
    EXPECT_EQ(run(R"(
        for (var n = -1; n < 4; n++) {
            var i = instance_find(global.p, n);
            log(n, i == undefined ? "none" : i.name);
        }
        log(instance_find(global.c, 0).name, instance_find(global.c, 2), instance_find(global.q, 0));
    )"),
              "-1 none\n0 p0\n1 c1\n2 c3\n3 none\nc1 undefined undefined\n");
}

// A deactivated instance does not exist but is alive, and its object still exists through c3.
// After destroying c3, every c instance is either deactivated or destroyed. A missing or undefined
// argument reads false. A collected handle also reads false, with no error.
TEST_F(Queries, ExistsAndAliveTellDeactivatedAndDestroyedApart) {
    named(1).state = InstanceState::Deactivated;
    EXPECT_EQ(run(R"(
        log(instance_exists(global.c1), instance_is_alive(global.c1), instance_exists(global.c));
        instance_destroy(global.c3);
        log(instance_exists(global.c3), instance_is_alive(global.c3), instance_exists(global.c));
        log(instance_is_alive(), instance_is_alive(undefined), instance_exists(global.q));
    )"),
              "false true true\nfalse false false\nfalse false false\n");
    w.world.collect_destroyed();
    EXPECT_EQ(run("log(instance_exists(global.c3), instance_is_alive(global.c3));"), "false false\n");
}

// Family counts include child instances and skip the deactivated p2, so p gives p0, c1, c3. With q
// and 7, instance_get_all still yields three instances, p0 first and c3 last.
TEST_F(Queries, SetsListAndCountTheActiveInstancesOfAFamily) {
    named(2).state = InstanceState::Deactivated;
    EXPECT_EQ(run(R"(
        var all = instances_of_object(global.p);
        log(instance_number(global.p), array_length(all), all[0].name, all[1].name, all[2].name);
        log(instance_number(global.c), array_length(instances_of_object(global.q)));
        var every = instance_get_all(global.q, 7);
        log(array_length(every), every[0].name, every[2].name);
    )"),
              "3 3 p0 c1 c3\n2 0\n3 p0 c3\n");
}

// From (0, 0) and from (0, 8), c1 and c3 are both 5 away; c1, earlier in slot order, wins. From
// (2, 4), c1 is 1 away. With both c x-coordinates NaN, no distance compares smaller, so the result
// is undefined. p0 at the origin still wins for the p family.
TEST_F(Queries, NearestTakesTheFirstOfEqualDistancesAndNeverANaN) {
    EXPECT_EQ(run(R"(
        log(instance_nearest(0, 0, global.c).name, instance_nearest(0, 8, global.c).name);
        log(instance_nearest(2, 4, global.c).name, instance_nearest(100, 100, global.q));
        global.c1.x = NaN; global.c3.x = NaN;
        log(instance_nearest(0, 0, global.c));
        log(instance_nearest(0, 0, global.p).name);
    )"),
              "c1 c1\nc1 undefined\nundefined\np0\n");
}

// p0 is destroyed and collected before n is created, so its handle is dead. The comparisons on it
// give a number instead of an error. The results are 0 for the same id, -1 for (n, c1), -1 for
// (p0, n), and 1 for (c3, p0).
TEST_F(Queries, AgesCompareSlotFirstAndNeedNoLiveInstance) {
    EXPECT_EQ(run("instance_destroy(global.p0);"), "");
    w.world.collect_destroyed();
    EXPECT_EQ(run(R"(
        global.n = instance_create_depth(0, 0, 0, global.q);
        log(instance_ids_compare_age(global.n, global.n), instance_ids_compare_age(global.n, global.c1));
        log(instance_ids_compare_age(global.p0, global.n), instance_ids_compare_age(global.c3, global.p0));
    )"),
              "0 -1\n-1 1\n");
}

// Reuses the Queries setup, so the prefix's o is an object handle and i an instance handle.
class QueryErrors : public Queries, public ::testing::WithParamInterface<ErrorCase> {};

// Each case gets those two variables, and must fail with its text after the runtime-error prefix.
TEST_P(QueryErrors, AreTheConversionsTexts) {
    EXPECT_EQ(run(std::string("var o = global.p; var i = global.p0; ") + GetParam().call + ";"),
              std::string("error: runtime error: ") + GetParam().error + "\n");
}


// An instance passed where an object is expected gives kNotObject. 5000000000 does not fit an i32,
// so it is rejected as out of range and not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Object, QueryErrors,
    ::testing::Values(
        ErrorCase{"object(5)", "type error, expected string, found integer"},
        ErrorCase{"object_get_name(\"p\")", "type error, expected i64, found string"},
        ErrorCase{"object_get_name(i)", "type error, expected i64, found userdata"},
        ErrorCase{"instances_of_object(i)", kNotObject},
        ErrorCase{"instance_number(3)", "type error, expected user data, found integer"},
        ErrorCase{"instance_find(5, \"x\")", "type error, expected UserData, found integer"},
        ErrorCase{"instance_find(i, \"x\")", "type error, expected i64, found string"},
        ErrorCase{"instance_find(i, 0)", "UserData type mismatch"},
        ErrorCase{"instance_exists(5)", "type error, expected UserData, found integer"},
        ErrorCase{"instance_is_alive(o)", kNotObject},
        ErrorCase{"instance_is_alive(3)", "type error, expected user data, found integer"},
        ErrorCase{"instance_nearest(0)", "type error, expected an f32 argument for a y-coordinate, found no parameter"},
        ErrorCase{"instance_nearest(\"a\", 0, o)", "type error, expected f32, found string"},
        ErrorCase{"instance_nearest(0, 0, i)", kNotObject},
        ErrorCase{"instance_ids_compare_age(i, o)", kNotObject},
        ErrorCase{"instance_activate_object()", "type error, expected user data, found undefined"},
        ErrorCase{"instance_deactivate_object({})", "type error, expected user data, found object"},
        ErrorCase{"instance_activate_region(0, 0, 1)", "type error, expected an i32 argument for a y-coordinate, found no parameter"},
        ErrorCase{"instance_activate_region(0, 0, 1, 5000000000)", "type error, expected i32, found integer out of range"},
        ErrorCase{"instance_full_time(o)", kNotObject},
        ErrorCase{"instance_set_full_time(i, \"x\")", "type error, expected f32, found string"}));

// ---- Activation ---------------------------------------------------------------------------------

class Activation : public Queries {};

// Deactivating p takes its child c1 with it. Reactivating p, or c3's own handle, leaves destroyed
// c3 destroyed.
TEST_F(Activation, AnObjectsDescendantsFollowItAndDestroyedStaysDestroyed) {
    EXPECT_EQ(run("instance_destroy(global.c3); instance_deactivate_object(global.p);"), "");
    EXPECT_EQ(named(0).state, InstanceState::Deactivated);
    EXPECT_EQ(named(1).state, InstanceState::Deactivated);
    EXPECT_EQ(named(3).state, InstanceState::Destroyed);
    EXPECT_EQ(run("instance_activate_object(global.p); instance_activate_object(global.c3);"), "");
    EXPECT_EQ(named(1).state, InstanceState::Active);
    EXPECT_EQ(named(3).state, InstanceState::Destroyed);
    // With c3 destroyed and c1 deactivated again by its own handle, c has no active instance.
    EXPECT_EQ(run("instance_deactivate_object(global.c1); log(instance_number(global.c));"), "0\n");
}

TEST_F(Activation, AStaleHandleIsSilentHereButDeadForFullTime) {
    EXPECT_EQ(run("instance_destroy(global.p2);"), "");
    w.world.collect_destroyed();
    // After collection, activation calls ignore the stale handle without error.
    EXPECT_EQ(run("instance_deactivate_object(global.p2); instance_activate_object(global.p2);"), "");
    // The full-time calls reject the same handle as dead.
    EXPECT_EQ(run("instance_full_time(global.p2);"), "error: runtime error: instance is dead\n");
    EXPECT_EQ(run("instance_set_full_time(global.p2, 1);"), "error: runtime error: instance is dead\n");
}

// The region's argument text, and whether the instance at (10, 20) should exist afterwards.
struct RegionCase {
    const char* region;
    bool activated;
};

// Built on ObjectScripts alone, so none of the Queries instances exist here.
class Region : public ObjectScripts, public ::testing::WithParamInterface<RegionCase> {};

// One 1 × 1 instance at (10, 20), deactivated, and another far off.
TEST_P(Region, ActivatesWhatTheRectangleOverlaps) {
    // A tree spanning a 4096 × 4096 room holds both the near instance and the one at (4000, 4000).
    w.world.instance_tree = kiln::kle::Quadtree::for_room(4096, 4096);
    ASSERT_EQ(run(R"(
        global.o = object_create("o", undefined, {});
        global.a = instance_create_depth(10, 20, 0, global.o);
        global.far = instance_create_depth(4000, 4000, 0, global.o);
        instance_deactivate_object(global.o);
    )"),
              "");
    // far lies outside every region tested, so it stays deactivated in each case.
    EXPECT_EQ(run(std::string("instance_activate_region(") + GetParam().region +
                  "); log(instance_exists(global.a), instance_exists(global.far));"),
              std::string(GetParam().activated ? "true" : "false") + " false\n");
}

INSTANTIATE_TEST_SUITE_P(Object, Region,
                         ::testing::Values(RegionCase{"10, 20, 1, 1", true}, RegionCase{"0, 0, 11, 21", true},
                                           RegionCase{"0, 0, 10, 20", false}, RegionCase{"10.7, 20, 1, 1", true},
                                           RegionCase{"11, 20, 5, 5", false}, RegionCase{"10, 20, 0, 5", false},
                                           RegionCase{"10, 20, 5, 0", false}, RegionCase{"11, 21, -5, -5", false},
                                           RegionCase{"2147483647, 0, 1, 100", false}));

TEST_F(Activation, ARegionNeverDeactivates) {
    // No instance lies in the region, and all four p-family instances, including children, stay
    // active.
    EXPECT_EQ(run("instance_activate_region(1000, 1000, 5, 5); log(instance_number(global.p));"), "4\n");
}

// ---- Full time ----------------------------------------------------------------------------------

class FullTime : public ObjectScripts {
protected:
    void SetUp() override {
        // Three animations: 0x300 has 5 frames of 0.1 each, 0x301 has 3 frames of 0.1, 0.2 and
        // 0.4, and 0x302 has 4 frames of 0. The instances' sprite_index values 768, 769 and 770
        // are these ids in decimal.
        add_animation(0x300, 5, 0.1f);
        add_animation(0x301, 3, std::vector<float>{0.1f, 0.2f, 0.4f});
        add_animation(0x302, 4, 0.0f);
        ASSERT_EQ(run(R"(
            global.o = object_create("o", undefined, {});
            global.u = instance_create_depth(0, 0, 0, global.o, {sprite_index: 768});
            global.v = instance_create_depth(0, 0, 0, global.o, {sprite_index: 769});
            global.z = instance_create_depth(0, 0, 0, global.o, {sprite_index: 770});
        )"),
                  "");
    }
    // The animator state of the instance in that slot: 0 is u, 1 is v, 2 is z. It is fatal if no
    // instance has that slot.
    const kiln::kle::AnimatorState& state(int slot) {
        for (auto [id, inst] : w.world.instances)
            if (id.index == uint32_t(slot)) return inst.sprite.state;
        anvil::fatal("no instance in that slot");
    }
};

// Full time counts in frames. For u, 1.5 is frame 1 plus half of 0.1, so time is 0.05. For v,
// frame 1 lasts 0.2, so the same 1.5 stores 0.1.
TEST_F(FullTime, AFractionOfAFrameRoundTrips) {
    EXPECT_EQ(run("instance_set_full_time(global.u, 1.5); log(instance_full_time(global.u));"), "1.5\n");
    EXPECT_EQ(state(0).frame, 1u);
    EXPECT_FLOAT_EQ(state(0).time, 0.05f);
    EXPECT_EQ(run("instance_set_full_time(global.v, 1.5); log(instance_full_time(global.v));"), "1.5\n");
    EXPECT_EQ(state(1).frame, 1u);
    EXPECT_FLOAT_EQ(state(1).time, 0.1f);
}

// u has 5 frames, so 5 wraps to 0 and 7.25 to 2.25. -0.5 wraps to 4.5: frame 4, 0.05 into it.
TEST_F(FullTime, WholeCyclesWrapAndANegativeTimeEndsInTheLastFrame) {
    EXPECT_EQ(run("instance_set_full_time(global.u, 5); log(instance_full_time(global.u));"), "0\n");
    EXPECT_EQ(run("instance_set_full_time(global.u, 7.25); log(instance_full_time(global.u));"), "2.25\n");
    EXPECT_EQ(run("instance_set_full_time(global.u, -0.5);"), "");
    EXPECT_EQ(state(0).frame, 4u);
    EXPECT_NEAR(state(0).time, 0.05f, 1e-6f);
    EXPECT_EQ(run("instance_set_full_time(global.u, 0); log(instance_full_time(global.u));"), "0\n");
}

// A frame lasting 0 holds the animation; its full time is the frame index.
TEST_F(FullTime, AFrameOfZeroDurationReadsAsItsIndex) {
    // The 3.5 set comes back as 3, with the fraction dropped.
    EXPECT_EQ(run("global.z.image_index = 2; log(instance_full_time(global.z));"), "2\n");
    EXPECT_EQ(run("instance_set_full_time(global.z, 3.5); log(instance_full_time(global.z));"), "3\n");
}

// NaN reads as 0; an infinite time saturates to the last whole number with no fraction.
TEST_F(FullTime, NaNAndInfiniteTimesLeaveAFinitePosition) {
    // The earlier 2.5 does not survive; NaN resets the position to 0.
    EXPECT_EQ(run("instance_set_full_time(global.u, 2.5); instance_set_full_time(global.u, NaN); log(instance_full_time(global.u));"),
              "0\n");
    // The stored frame is 4294967295 mod 5, which is 0, with time 0, so it reads back as 0.
    EXPECT_EQ(run("instance_set_full_time(global.u, infinity); log(instance_full_time(global.u));"), "0\n");
    EXPECT_EQ(state(0).frame, uint32_t(4294967295u % 5u));
    EXPECT_EQ(state(0).time, 0.0f);
    // v also reads 0 for negative infinity.
    EXPECT_EQ(run("instance_set_full_time(global.v, -infinity); log(instance_full_time(global.v));"), "0\n");
}

}  // namespace
}  // namespace velmora::runner::api::object::testing
