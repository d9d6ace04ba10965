// Objects, instance creation, event runs and the end-of-frame removal, driven by scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/user_data.hpp"

using namespace velmora::world;
namespace vm = anvil::vm;
namespace fixture = velmora::world::testing;
using fixture::WorldScripts;

namespace {

// Fixture holding one scripted world. `create` goes straight to `create_instance` with an object
// and a position and keeps only the new id.
class Instances : public ::testing::Test {
protected:
    WorldScripts w;

    InstanceId create(uint64_t object, float x = 0, float y = 0) {
        InstanceParams p;
        p.object = object;
        p.x = x;
        p.y = y;
        return w.world.create_instance(w.cx(), p).id;
    }

    // `active_instances` replaces the vector's contents rather than appending, so a fresh vector
    // is returned each time.
    std::vector<InstanceId> active() {
        std::vector<InstanceId> out;
        w.world.active_instances(out);
        return out;
    }
};

// The child has only a step handler, so its Draw comes from the parent, run with the child as self
// (x 7). Neither object has DrawEnd.
TEST_F(Instances, AChildWithoutADrawHandlerUsesItsParents) {
    EXPECT_EQ(w.run(R"(
        var p = test_object("parent", undefined, { draw: function() { log("parent draw", self.x); } });
        test_object("child", p, { step: function() { log("child step"); } });
    )"), "");
    const InstanceId id = create(w.object_named("child"), 7, 0);
    EXPECT_EQ(w.run_event(ObjectEvent::Draw, id), "ran");
    EXPECT_EQ(w.run_event(ObjectEvent::Step, id), "ran");
    EXPECT_EQ(w.run_event(ObjectEvent::DrawEnd, id), "no handler");
    EXPECT_EQ(w.take_log(), "parent draw 7\nchild step\n");
}

// Neither child nor parent defines create, so the grandparent's create runs. The child's own step
// overrides the grandparent's.
TEST_F(Instances, TheNearestObjectWithAHandlerSuppliesIt) {
    EXPECT_EQ(w.run(R"(
        var g = test_object("grandparent", undefined, {
            create: function() { log("grandparent create"); },
            step: function() { log("grandparent step"); },
        });
        var p = test_object("parent", g, {});
        var c = test_object("child", p, { step: function() { log("own step"); } });
        test_create(c, 0, 0);
    )"), "");
    EXPECT_EQ(w.take_log(), "grandparent create\n");
    // The only instance, in slot 0 with generation 1.
    const InstanceId id(0, 1);
    EXPECT_EQ(w.run_event(ObjectEvent::Step, id), "ran");
    EXPECT_EQ(w.take_log(), "own step\n");
    // Every object of the chain counts the instance among its own and its descendants'.
    for (const char* name : {"grandparent", "parent", "child"})
        EXPECT_TRUE(w.world.object(w.object_named(name)).instances.contains(id)) << name;
}

// Values from g apply, then c's, then the overrides. So hp is 2 from c, origin "g" and x 3 come
// from g (overriding the position 10), and speed is 5 from the override. image_number 5 comes from
// the five-frame sprite.
TEST_F(Instances, InitialVariablesApplyRootFirstThenTheObjectThenTheOverrides) {
    const std::string sprite = std::to_string(kla::to_u64(fixture::kFiveFrames));
    EXPECT_EQ(w.run(R"(
        var g = test_object("g", undefined, { hp: 1, origin: "g", x: 3, create: function() {
            log(self.hp, self.origin, self.x, self.sprite_index, self.speed, self.image_number);
        } });
        var c = test_object("c", g, { hp: 2, speed: 1 });
        test_create(c, 10, 20, { speed: 5, sprite_index: )" + sprite + R"( });
    )"), "");
    EXPECT_EQ(w.take_log(), "2 g 3 " + sprite + " 5 5\n");
    const Instance& inst = w.world.instance(InstanceId(0, 1));
    // Named like properties, they set the properties and make no variables.
    EXPECT_EQ(inst.x, 3.0f);
    EXPECT_EQ(inst.sprite.id, fixture::kFiveFrames);
    EXPECT_FALSE(inst.variables->get_own(vm::intern_string(w.cx(), "x")).has_value());
    EXPECT_FALSE(inst.variables->get_own(vm::intern_string(w.cx(), "sprite_index")).has_value());
    // x and sprite_index are properties, so only hp, origin and speed became variables.
    EXPECT_EQ(inst.variables->size(), 3u);  // hp, origin, speed
}

// Overrides apply in order: hp is set, assigning `id` fails as read-only, so mp is skipped and
// create never runs.
TEST_F(Instances, AFailingInitialVariableStopsTheRestAndCreate) {
    EXPECT_EQ(w.run(R"(
        var o = test_object("o", undefined, { create: function() { log("create"); } });
        test_create(o, 0, 0, { hp: 1, id: 5, mp: 2 });
    )"), "error: runtime error: property is read-only\n");
    EXPECT_EQ(w.take_log(), "");
    // The instance stays, with what was applied before the failure.
    const Instance& inst = w.world.instance(InstanceId(0, 1));
    EXPECT_TRUE(inst.variables->get_own(vm::intern_string(w.cx(), "hp")).has_value());
    EXPECT_FALSE(inst.variables->get_own(vm::intern_string(w.cx(), "mp")).has_value());
}

TEST_F(Instances, NewInstancesStartAsThePartSays) {
    EXPECT_EQ(w.run(R"(
        var i = test_create(test_object("o", undefined, {}), 1.5, 2.5);
        log(i.x, i.y, i.depth, i.layer, i.image_xscale, i.image_angle, i.sprite_index, i.image_number,
            i.image_blend, i.image_alpha, i.image_speed, i.image_index, i.visible, i.mask_index,
            i.draw_x_offset, real(i.object_index), i.id == i);
    )"), "");
    // 16777215 is 0xFFFFFF, a white blend. `i.id == i` shows the id reads back as the handle
    // itself.
    EXPECT_EQ(w.take_log(), "1.5 2.5 0 undefined 1 0 undefined 0 16777215 1 1 0 true undefined 0 0 true\n");
    const Instance& inst = w.world.instance(InstanceId(0, 1));
    EXPECT_EQ(inst.sprite.id, kla::kClearPixelId);
    EXPECT_FALSE(inst.has_sprite());
    EXPECT_EQ(inst.sprite.color.a, 255);
}

// The three instances take slots 0, 1 and 2, each at generation 1. Collecting frees slot 0 and
// then slot 2, so 2 is reused first, then 0. Each reuse is two generations on (1 to 3), and only
// then is the new slot 3 taken.
TEST_F(Instances, ARemovedSlotIsReusedLastFreedFirstTwoGenerationsOn) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {});)"), "");
    const uint64_t o = w.object_named("o");
    const InstanceId a = create(o), b = create(o), c = create(o);
    EXPECT_EQ(std::vector<InstanceId>({a, b, c}), (std::vector<InstanceId>{{0, 1}, {1, 1}, {2, 1}}));
    w.world.instance(a).state = InstanceState::Destroyed;
    w.world.instance(c).state = InstanceState::Destroyed;
    w.world.collect_destroyed();
    EXPECT_EQ(w.world.find_instance(a), nullptr);
    EXPECT_EQ(w.world.find_instance(c), nullptr);
    EXPECT_EQ(w.world.object(o).instances.size(), 1u);
    // Slots are freed in slot order, so c's slot heads the free list.
    EXPECT_EQ(create(o), InstanceId(2, 3));
    EXPECT_EQ(create(o), InstanceId(0, 3));
    EXPECT_EQ(create(o), InstanceId(3, 1));
}

TEST_F(Instances, AStaleHandleFailsAfterCollection) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, { step: function() {} });)"), "");
    const InstanceId id = create(w.object_named("o"), 4, 0);
    w.set_global("old", w.instance_value(id));
    EXPECT_EQ(w.run("log(old.x, string(old), real(old));"), "");
    // 4294967296 is 2^32, which matches generation 1 held above the low 32 bits and slot index 0
    // below them.
    EXPECT_EQ(w.take_log(), "4 instance InstanceId(Id { index: 0, generation: 1 }) 4294967296\n");
    w.world.instance(id).state = InstanceState::Destroyed;
    // Destroyed but not yet removed: readable, not writable.
    EXPECT_EQ(w.run("log(old.x); old.x = 5;"), "error: runtime error: expired instance\n");
    EXPECT_EQ(w.take_log(), "4\n");
    w.world.collect_destroyed();
    EXPECT_EQ(w.run("log(old.x);"), "error: runtime error: expired instance\n");
    // The string and numeric forms never change.
    EXPECT_EQ(w.run("log(string(old), real(old));"), "");
    EXPECT_EQ(w.take_log(), "instance InstanceId(Id { index: 0, generation: 1 }) 4294967296\n");
    // A new instance in the slot is not reached through the old handle.
    create(w.object_named("o"), 9, 0);
    EXPECT_EQ(w.run("log(old.x);"), "error: runtime error: expired instance\n");
}

TEST_F(Instances, AnEventRunsOnADestroyedInstanceUntilItIsRemoved) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, { step: function() { log("step", self.x); } });)"), "");
    const InstanceId id = create(w.object_named("o"), 2, 0);
    w.world.instance(id).state = InstanceState::Destroyed;
    EXPECT_EQ(w.run_event(ObjectEvent::Step, id), "ran");
    EXPECT_EQ(w.take_log(), "step 2\n");
}

// The step adds 1 to x = 1 and logs 2. The draw handler fails inside a nested function, and the
// error comes back as text starting with "error: ".
TEST_F(Instances, AnEventLendsTheWorldAndReportsTheScriptsError) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {
        step: function() { self.x += 1; log(self.x); },
        draw: function() { var f = function() { return missing_field_of_nothing.q; }; f(); },
    });)"), "");
    const InstanceId id = create(w.object_named("o"), 1, 0);
    EXPECT_EQ(w.run_event(ObjectEvent::Step, id), "ran");
    EXPECT_EQ(w.take_log(), "2\n");
    const std::string failed = w.run_event(ObjectEvent::Draw, id);
    EXPECT_EQ(failed.rfind("error: ", 0), 0u) << failed;
    // Nothing stays lent or on the thread after the run.
    EXPECT_FALSE(velmora::host::loan_cell<World>(w.cx()).is_lent());
    EXPECT_TRUE(w.idle_thread->is_idle());
}

TEST_F(Instances, ANonFinitePositionKeepsTheInstanceOutOfTheIndex) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {});)"), "");
    // Gives the world a 256×256 spatial index; `instance_tree_keys` records the shape each indexed
    // instance was entered with.
    w.world.instance_tree = kle::Quadtree::for_room(256, 256);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const InstanceId id = create(w.object_named("o"), nan, 10);
    EXPECT_FALSE(w.world.instance_tree_keys.contains(id));
    w.set_global("inst", w.instance_value(id));
    auto indexed = [&] {
        int hits = 0;
        w.world.instance_tree.query(kle::CollisionShape::rectangle(0, 0, 256, 256), [&](const kle::QuadtreeEntry& e) {
            hits += e.key == id;
        });
        return hits;
    };
    EXPECT_EQ(indexed(), 0);
    // Setting a finite x on a sprite-less instance enters it as the 1×1 box from (20, 10) to (21,
    // 11).
    EXPECT_EQ(w.run("log(inst.bbox_left, inst.bbox_bottom); inst.x = 20;"), "");
    EXPECT_EQ(w.take_log(), "-2147483647 -2147483647\n");
    EXPECT_EQ(indexed(), 1);
    EXPECT_EQ(w.world.instance_tree_keys[id], kle::CollisionShape::rectangle(20, 10, 21, 11));
    // A sprite with a mask reshapes it; an infinite position takes it out again.
    EXPECT_EQ(w.run("inst.sprite_index = " + std::to_string(kla::to_u64(fixture::kFiveFrames)) + ";"), "");
    // The five-frame sprite's mask gives the box (18, 7)–(22, 13) around the same position.
    EXPECT_EQ(w.world.instance_tree_keys[id], kle::CollisionShape::rectangle(18, 7, 22, 13));
    EXPECT_EQ(w.run("inst.y = infinity;"), "");
    EXPECT_EQ(indexed(), 0);
    EXPECT_FALSE(w.world.instance_tree_keys.contains(id));
}

// Removal takes destroyed instances out of the spatial index whether a few go (one search each)
// or most of them (one walk over the index): the index then holds each survivor once, and nothing
// else.
TEST_F(Instances, CollectionLeavesOnlyTheSurvivorsInTheIndex) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {});)"), "");
    const uint64_t o = w.object_named("o");
    struct Case {
        const char* name;
        int destroy_one_in;  // every n-th instance is destroyed
    };
    // A case destroys instance i when i % n == 0, except n = 1000, which matches only i == 7. So
    // the cases destroy 1, 40, 100 and all 400 of the instances.
    for (const Case c : {Case{"one", 1000}, Case{"a tenth", 10}, Case{"three in four", 4}, Case{"all", 1}}) {
        w.world.instance_tree = kle::Quadtree::for_room(512, 512);
        std::vector<InstanceId> ids, survivors;
        // Multiplying by 37 and 91 mod 512 spreads the 400 positions over the whole room.
        for (int i = 0; i < 400; ++i) ids.push_back(create(o, float((i * 37) % 512), float((i * 91) % 512)));
        for (size_t i = 0; i < ids.size(); ++i) {
            if (int(i) % c.destroy_one_in == (c.destroy_one_in == 1000 ? 7 : 0))
                w.world.instance(ids[i]).state = InstanceState::Destroyed;
            else
                survivors.push_back(ids[i]);
        }
        w.world.collect_destroyed();
        std::vector<InstanceId> indexed;
        // The query rectangle covers beyond the 512×512 room, so every indexed entry is returned.
        w.world.instance_tree.query(kle::CollisionShape::rectangle(-10, -10, 600, 600),
                                    [&](const kle::QuadtreeEntry& e) { indexed.push_back(InstanceId(e.key)); });
        // The query's order says nothing about slots, so both lists are sorted by slot before
        // being compared.
        const auto by_slot = [](InstanceId a, InstanceId b) { return a.index < b.index; };
        std::sort(indexed.begin(), indexed.end(), by_slot);
        std::sort(survivors.begin(), survivors.end(), by_slot);  // reused slots come last freed first
        EXPECT_EQ(indexed, survivors) << c.name;
        // For every id, destroyed ones included, the key map and the instance table agree.
        for (InstanceId id : ids)
            EXPECT_EQ(w.world.instance_tree_keys.contains(id), w.world.find_instance(id) != nullptr) << c.name;
        // The survivors go too before the next case.
        for (InstanceId id : survivors) w.world.instance(id).state = InstanceState::Destroyed;
        w.world.collect_destroyed();
        EXPECT_TRUE(w.world.instances.empty()) << c.name;
    }
}

// Expected snapshot contents: b is deactivated and d destroyed, so only a and c are active. b and
// d are of the persisting object, so the non-persistent walk also gives a and c. Only c both has a
// sprite and is active, so the animated walk gives c alone. `out` starts with a junk id to show
// each walk replaces the vector.
TEST_F(Instances, SnapshotsWalkSlotsInOrder) {
    EXPECT_EQ(w.run(R"(
        test_object("keep", undefined, {});
        test_object("go", undefined, {});
    )"), "");
    const uint64_t keep = w.object_named("keep"), go = w.object_named("go");
    w.world.object(keep).persists = true;
    const InstanceId a = create(go), b = create(keep), c = create(go), d = create(keep);
    w.world.instance(b).state = InstanceState::Deactivated;
    w.world.instance(c).sprite.id = fixture::kOneFrame;
    w.world.instance(d).state = InstanceState::Destroyed;
    w.world.instance(d).sprite.id = fixture::kOneFrame;
    std::vector<InstanceId> out{InstanceId(99, 1)};
    w.world.active_instances(out);
    EXPECT_EQ(out, (std::vector<InstanceId>{a, c}));
    w.world.non_persistent_instances(out);
    EXPECT_EQ(out, (std::vector<InstanceId>{a, c}));
    w.world.animated_instances(out);
    EXPECT_EQ(out, (std::vector<InstanceId>{c}));
}

// An instance on a layer takes the layer's depth (-300). One live asset sits on each layer, plus a
// dead one on "kept". Collecting the dead layer removes the destroyed instance and the dying
// layer's asset as well.
TEST_F(Instances, CollectingALayerLeavesNothingOnIt) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {});)"), "");
    const uint64_t o = w.object_named("o");
    const uint64_t kept = w.world.layers.insert(RoomLayer{.name = "kept", .depth = 10});
    const uint64_t dying = w.world.layers.insert(RoomLayer{.name = "dying", .depth = -300});
    InstanceParams on_dying;
    on_dying.object = o;
    on_dying.placement = Placement::on_layer(dying);
    const InstanceId stays = w.world.create_instance(w.cx(), on_dying).id;
    const InstanceId goes = w.world.create_instance(w.cx(), on_dying).id;
    w.world.instance(goes).state = InstanceState::Destroyed;
    w.world.layer_assets.insert(LayerAsset{.layer = dying});
    w.world.layer_assets.insert(LayerAsset{.layer = kept});
    w.world.layer_assets.insert(LayerAsset{.layer = kept, .state = LayerAssetState::Dead});
    EXPECT_EQ(w.world.depth_of(w.world.instance(stays)), -300);

    w.world.layer(dying).state = LayerState::Dead;
    w.world.collect_destroyed();
    EXPECT_FALSE(w.world.layers.contains(dying));
    EXPECT_EQ(w.world.layers.len(), 1u);
    // The surviving instance keeps the layer's depth and reads no layer.
    const Instance& inst = w.world.instance(stays);
    EXPECT_FALSE(inst.placement.is_layer());
    EXPECT_EQ(w.world.depth_of(inst), -300);
    w.set_global("inst", w.instance_value(stays));
    EXPECT_EQ(w.run("log(inst.depth, inst.layer);"), "");
    EXPECT_EQ(w.take_log(), "-300 undefined\n");
    EXPECT_EQ(w.world.find_instance(goes), nullptr);
    // Only the kept layer's live asset is left.
    EXPECT_EQ(w.world.layer_assets.len(), 1u);
    // Id 1 is the second asset inserted, the live one on "kept".
    EXPECT_EQ(w.world.layer_assets[1].layer, kept);
    // A new layer takes the freed id and starts empty.
    EXPECT_EQ(w.world.layers.insert(RoomLayer{.name = "new"}), dying);
    EXPECT_TRUE(w.world.layer(dying).instances.empty());
}

// The fifth argument places the new instance on layer 0 ("one"). Setting depth detaches it from
// its layer and clamps the depth to 32767 or -32768. Assigning layer 1 puts it back on "two", and
// layer 7 fails because no such layer exists.
TEST_F(Instances, PlacementKeepsTheLayerSetsInStep) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {});)"), "");
    w.set_global("object_o", w.object_value("o"));
    const uint64_t l1 = w.world.layers.insert(RoomLayer{.name = "one", .depth = 5});
    const uint64_t l2 = w.world.layers.insert(RoomLayer{.name = "two", .depth = 6});
    EXPECT_EQ(w.run(R"(
        var i = test_create(object_o, 0, 0, undefined, 0);
        log(i.layer, i.depth);
        i.layer = "two"; log(i.layer, i.depth);
        i.depth = 100000; log(i.layer, i.depth);
        i.depth = -40000; log(i.depth);
        i.layer = 1; log(i.layer);
        i.layer = 7;
    )"), "error: runtime error: requested layer does not exist\n");
    // After all the moves, layer "one" is empty and "two" holds the instance exactly once.
    EXPECT_EQ(w.take_log(), "0 5\n1 6\nundefined 32767\n-32768\n1\n");
    EXPECT_TRUE(w.world.layer(l1).instances.empty());
    EXPECT_EQ(w.world.layer(l2).instances.size(), 1u);
    EXPECT_EQ(w.run("var i = test_create(object_o, 0, 0); i.layer = \"three\";"),
              "error: runtime error: requested asset \"three\" does not exist\n");
    EXPECT_EQ(w.run("var i = test_create(object_o, 0, 0); i.layer = 1.5;"),
              "error: runtime error: type error, expected either an integer or a string, found float\n");
}

// Two full collections run between creation and the event, and the handler, the array and the
// built string all survive them.
TEST_F(Instances, HandlersVariablesAndHandlesSurviveCollections) {
    EXPECT_EQ(w.run(R"(
        test_object("o", undefined, { hp: [1, 2], step: function() { log(self.hp[1], self.note); } });
    )"), "");
    w.set_global("object_o", w.object_value("o"));
    EXPECT_EQ(w.run(R"(
        var i = test_create(object_o, 0, 0);
        i.note = "a" + string(41 + 1);
    )"), "");
    w.host.interpreter().collect_all();
    w.host.interpreter().collect_all();
    EXPECT_EQ(w.run_event(ObjectEvent::Step, InstanceId(0, 1)), "ran");
    EXPECT_EQ(w.take_log(), "2 a42\n");
}

using InstancesDeathTest = Instances;

TEST_F(InstancesDeathTest, ACyclicParentChainStopsInsteadOfLooping) {
    EXPECT_EQ(w.run(R"(
        var a = test_object("a", undefined, {});
        test_object("b", a, {});
    )"), "");
    // Makes a the parent of b and b the parent of a, a loop that creation stops at the 256-object
    // limit.
    w.world.object(w.object_named("a")).parent = w.object_named("b");
    EXPECT_DEATH(create(w.object_named("a")), "the parent chain of object 0 \\(`a`\\) is longer than 256 objects");
}

// Once collected, the id is unknown to the instance map, and running an event on it stops the
// program.
TEST_F(InstancesDeathTest, AStaleIdInAnEventRunStops) {
    EXPECT_EQ(w.run(R"(test_object("o", undefined, {});)"), "");
    const InstanceId id = create(w.object_named("o"));
    w.world.instance(id).state = InstanceState::Destroyed;
    w.world.collect_destroyed();
    EXPECT_DEATH(w.run_event(ObjectEvent::Step, id), "no such id in `IdMap`");
}

}  // namespace
