// Objects defined at run time: the struct's event keys, the default variables, redefinition,
// reserved names, the persist flag, refused parents and instance-id sets across a parent change.

#include "anvil/util/testing/golden.hpp"
#include "velmora/runner/api/tests/object_fixture.hpp"

namespace velmora::runner::api::object::testing {
namespace {

using world::InstanceId;
using world::ObjectEvent;

// Adds a helper that runs one event on one instance and returns the log followed by run_event's
// result word ("ran" or "no handler") and a newline.
class RunTimeObjects : public ObjectScripts {
protected:
    std::string event(ObjectEvent e, InstanceId id) {
        std::string ran = w.run_event(e, id);
        return w.take_log() + ran + "\n";
    }
};

// object_create removes event keys from the struct and turns them into handlers. The other keys
// stay in the struct as defaults that instances read when created, so the change to speed reaches
// b (4) but not a (3).
TEST_F(RunTimeObjects, EventKeysBecomeHandlersAndTheRestTheSharedDefaults) {
    EXPECT_EQ(run(R"(
        global.s = {step: function() { log("step", self.speed); }, speed: 3};
        global.o = object_create("o", undefined, global.s);
        log(struct_names_count(global.s), global.s.speed);
        global.a = instance_create_depth(0, 0, 0, global.o);
        global.s.speed = 4;
        global.b = instance_create_depth(0, 0, 0, global.o);
        log(global.a.speed, global.b.speed);
    )"),
              "1 3\n3 4\n");
    const world::GameObject& o = object("o");
    EXPECT_FALSE(o.events[world::slot_of(ObjectEvent::Step)].empty());
    // ids()[1] is b, so its step handler logs 4.
    EXPECT_EQ(event(ObjectEvent::Step, o.instances.ids()[1]), "step 4\nran\n");
}

// With only event keys the struct ends up empty and the object gets no default variables.
TEST_F(RunTimeObjects, AStructOfOnlyEventKeysLeavesNoDefaultsAndAnEmptyStruct) {
    EXPECT_EQ(run(R"(
        global.s = {create: function() {}, animation_end: function() {}};
        object_create("o", undefined, global.s);
        log(struct_names_count(global.s));
    )"),
              "0\n");
    EXPECT_FALSE(object("o").default_variables);
    EXPECT_FALSE(object("o").events[world::slot_of(ObjectEvent::AnimationEnd)].empty());
}

// Keys are taken in order: create, room_end and the bad step key are removed, step_end and hp
// remain, and no object is registered. The loop checks that every other non-function kind fails
// with the same message prefix.
TEST_F(RunTimeObjects, ANonFunctionUnderAKeyEndsTheCallWithTheKeysBeforeItGone) {
    EXPECT_EQ(run(R"(
        global.s = {create: function() {}, room_end: function() {}, step: 5, step_end: function() {}, hp: 1};
        try { object_create("o", undefined, global.s); } catch (e) { log(string(e)); }
        var names = struct_get_names(global.s);
        log(array_length(names), names[0], names[1]);
    )"),
              "expected function, got integer\n2 step_end hp\n");
    EXPECT_FALSE(w.world.find_object_by_name("o"));
    for (const char* kind : {"undefined", "\"s\"", "[]", "{}", "2.5", "true"}) {
        SCOPED_TRACE(kind);
        const std::string out = run(std::string("object_create(\"o\", undefined, {draw: ") + kind + "});");
        EXPECT_EQ(out.rfind("error: runtime error: expected function, got ", 0), 0u) << out;
    }
}

// Redefining a name returns the same handle and keeps one object. a, created before the
// redefinition, has no hp and keeps the old step handler.
TEST_F(RunTimeObjects, RedefinitionKeepsTheHandleAndOldInstancesKeepTheirHandlers) {
    EXPECT_EQ(run(R"(
        global.first = object_create("o", undefined, {step: function() { log("old"); }});
        global.a = instance_create_depth(0, 0, 0, global.first);
        global.second = object_create("o", undefined, {step: function() { log("new"); }, hp: 2});
        global.b = instance_create_depth(0, 0, 0, global.second);
        log(global.first == global.second, global.b.hp);
        try { log(global.a.hp); } catch (e) { log(string(e)); }
    )"),
              "true 2\nmissing field hp\n");
    const auto& ids = object("o").instances.ids();
    EXPECT_EQ(event(ObjectEvent::Step, ids[0]), "old\nran\n");
    EXPECT_EQ(event(ObjectEvent::Step, ids[1]), "new\nran\n");
    EXPECT_EQ(w.world.objects.size(), 1u);
}

// A reserved handle can already make instances, which have no handlers. object_create under that
// name returns the same handle at index 0 and only then adds it to the name index; reserving again
// returns the same handle.
TEST_F(RunTimeObjects, AReservedNameStaysOutOfTheNameIndexUntilDefined) {
    EXPECT_EQ(run(R"(
        global.r = object_reserve("later");
        global.i = instance_create_depth(0, 0, 0, global.r);
        log(object_reserve("later") == global.r);
    )"),
              "true\n");
    EXPECT_FALSE(w.world.object_names.contains("later"));
    EXPECT_EQ(event(ObjectEvent::Step, w.world.objects[0].instances.ids()[0]), "no handler\n");
    EXPECT_EQ(run("log(object_create(\"later\", undefined, {}) == global.r);"), "true\n");
    EXPECT_EQ(w.world.object_names.at("later"), 0u);
    EXPECT_EQ(run("log(object_reserve(\"later\") == global.r);"), "true\n");
    EXPECT_EQ(w.world.objects.size(), 1u);
}

// Calling it a second time is accepted, and the flag stays set.
TEST_F(RunTimeObjects, PersistingIsOneWay) {
    EXPECT_EQ(run(R"(
        global.o = object_create("o", undefined, {});
        object_persists_on_room_change(global.o);
        object_persists_on_room_change(global.o);
    )"),
              "");
    EXPECT_TRUE(object("o").persists);
}

// ---- Parents that would break the chain --------------------------------------------------------

TEST_F(RunTimeObjects, AParentClosingACycleIsRefusedAndNothingChanges) {
    // Builds the chain c -> b -> a. Each refused call below must leave global.s whole, unlike the
    // partly emptied struct when a key holds a non-function.
    EXPECT_EQ(run(R"(
        global.a = object_create("a", undefined, {});
        global.b = object_create("b", global.a, {});
        global.c = object_create("c", global.b, {});
        global.s = {step: function() {}, hp: 1};
    )"),
              "");
    EXPECT_EQ(run("object_create(\"a\", global.c, global.s);"),
              "error: runtime error: object `a` cannot take `c` as its parent: its parent chain would be a cycle\n");
    EXPECT_EQ(run("object_create(\"b\", global.b, global.s);"),
              "error: runtime error: object `b` cannot take `b` as its parent: its parent chain would be a cycle\n");
    // A reserved object can be named as a parent before it is defined.
    EXPECT_EQ(run("global.r = object_reserve(\"r\"); object_create(\"q\", global.r, {}); object_create(\"r\", object_reserve(\"q\"), global.s);"),
              "error: runtime error: object `r` cannot take `q` as its parent: its parent chain would be a cycle\n");
    // Both keys of global.s remain, so the cycle check runs before any key is taken from the
    // struct.
    EXPECT_EQ(run("log(struct_names_count(global.s));"), "2\n");
    EXPECT_FALSE(object("a").parent);
    EXPECT_FALSE(w.world.objects[*w.world.find_object_by_name("r")].parent);
}

// o0 to o255 make a chain of exactly 256 objects, which is allowed; o256 would make 257.
TEST_F(RunTimeObjects, AChainOverTwoHundredFiftySixObjectsIsRefused) {
    EXPECT_EQ(run(R"(
        global.top = object_create("o0", undefined, {});
        var last = global.top;
        for (var k = 1; k < 256; k++) last = object_create("o" + string(k), last, {});
        global.last = last;
        global.spare = object_create("spare", undefined, {});
    )"),
              "");
    EXPECT_EQ(run("object_create(\"o256\", global.last, {});"),
              "error: runtime error: object `o256` cannot take `o255` as its parent: a parent chain would hold more "
              "than 256 objects\n");
    // Reparenting the chain's root under another object makes its deepest descendant's chain too long.
    EXPECT_EQ(run("object_create(\"o0\", global.spare, {});"),
              "error: runtime error: object `o0` cannot take `spare` as its parent: a parent chain would hold more "
              "than 256 objects\n");
    // The refusals leave the chain usable: an instance of the deepest object is also counted in
    // the root's instance set.
    EXPECT_EQ(run("var i = instance_create_depth(0, 0, 0, global.last); log(i.x);"), "0\n");
    EXPECT_EQ(object("o0").instances.size(), 1u);
}

// The instance-id sets follow a parent change, so that removal at the end of the frame (which walks
// the current chain) leaves none behind in the old ancestors' sets.
TEST_F(RunTimeObjects, AParentChangeMovesTheInstancesToTheNewAncestors) {
    // c moves from p1 to p2; the instances of c and of its child g move with it into p2 and stay
    // in root.
    EXPECT_EQ(run(R"(
        global.root = object_create("root", undefined, {});
        global.p1 = object_create("p1", global.root, {});
        global.p2 = object_create("p2", global.root, {});
        global.c = object_create("c", global.p1, {});
        global.g = object_create("g", global.c, {});
        global.i = instance_create_depth(0, 0, 0, global.c);
        global.j = instance_create_depth(0, 0, 0, global.g);
        object_create("c", global.p2, {});
    )"),
              "");
    EXPECT_TRUE(object("p1").instances.empty());
    EXPECT_EQ(object("p2").instances.size(), 2u);
    EXPECT_EQ(object("root").instances.size(), 2u);
    EXPECT_EQ(object("c").instances.size(), 2u);
    // Destroyed instances stay in their sets until the frame's collection. Moving c to no parent
    // takes them out of root and p2 at once, and collect_destroyed clears c and g.
    EXPECT_EQ(run("instance_destroy(global.i); instance_destroy(global.j); object_create(\"c\", undefined, {});"), "");
    EXPECT_TRUE(object("root").instances.empty());
    EXPECT_TRUE(object("p2").instances.empty());
    w.world.collect_destroyed();
    for (const char* name : {"root", "p1", "p2", "c", "g"}) EXPECT_TRUE(object(name).instances.empty()) << name;
}

// ---- A whole program ---------------------------------------------------------------------------

TEST_F(RunTimeObjects, ProgramTranscript) {
    // instance_create_layer in hero's create finds this layer by name, which gives the pet its
    // depth.
    add_layer("Instances", -10);
    const std::string out = run(R"(
        global.count = 0;
        var actor = object_create("actor", undefined, {
            hp: 10,
            create: function() { global.count++; log("actor create", self.name, self.hp); },
            step: function() { log("actor step", self.name); },
            destroy: function() { log("actor destroy", self.name); },
            cleanup: function() { global.count--; log("actor cleanup", self.name); },
        });
        var hero = object_create("hero", actor, {
            hp: 30,
            create: function() {
                event_inherit(ObjectEvent.Create);
                log("hero create", self.name, self.depth);
                self.pet = instance_create_layer(self.x, self.y, "Instances", global.pet, {name: "pet of " + self.name});
            },
            step: function() {
                event_inherit(ObjectEvent.Step);
                log("hero step", self.name);
                if (self.hp <= 0) instance_destroy();
            },
            destroy: function() {
                log("hero destroy", self.name);
                instance_destroy(self.pet);
                event_inherit(ObjectEvent.Destroy);
            },
        });
        global.pet = object_create("pet", actor, {hp: 5});
        var h = instance_create_depth(4, 5, 3, hero, {name: "ada"});
        log("count", global.count, h.pet.name, h.pet.depth);
        log("singleton", instance_singleton(hero).name, instance_singleton(actor));
        var step = object_event(hero, ObjectEvent.Step);
        with (h) step();
        h.hp = 0;
        with (h) step();
        log("count", global.count);
        instance_destroy(actor);
        log("count", global.count);
    )");
    // Compares against the stored transcript, so any change to the log text or the event order
    // needs that file updated.
    anvil::test_support::expect_golden("tests/golden/object_program.txt", out);
}

}  // namespace
}  // namespace velmora::runner::api::object::testing
