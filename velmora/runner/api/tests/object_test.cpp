// Instances made and destroyed from scripts: placement, initial variables, Create, Destroy and
// Cleanup run inline, destruction by object, the singleton lookup and every argument error.

#include <cmath>

#include "velmora/runner/api/tests/object_fixture.hpp"

namespace velmora::runner::api::object::testing {
namespace {

using world::InstanceId;
using world::InstanceState;

// Plain fixture: each test builds its objects from script through `run` and reads results back
// from `w.world` and `object(name)`.
class Creation : public ObjectScripts {};

// One row of the depth table: the script text passed as the depth argument, and the depth the new
// instance must report.
struct DepthCase {
    const char* depth;
    int16_t expected;
};

// Each row creates one instance of `o` at (10.7, 20.2). The loop therefore leaves exactly one
// instance per row, in row order.
TEST_F(Creation, DepthSaturatesToSixteenBitsAndPositionIsNarrowedToFloat) {
    // 100000 and -100000 clamp to 32767 and -32768. 5.9 and -5.9 drop their fraction toward zero,
    // giving 5 and -5. true counts as 1, and 32767 is kept as is.
    const DepthCase cases[] = {
        {"100000", 32767}, {"-100000", -32768}, {"5.9", 5}, {"-5.9", -5}, {"true", 1}, {"32767", 32767},
    };
    ASSERT_EQ(run("global.o = object_create(\"o\", undefined, {});"), "");
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(run(std::string("var i = instance_create_depth(10.7, 20.2, ") + c.depth + ", global.o); log(i.depth);"),
                  std::to_string(c.expected) + "\n");
    }
    // Instances are listed in creation order, so ids()[0] is the instance made from the first row,
    // "100000".
    const auto& set = object("o").instances;
    ASSERT_EQ(set.size(), std::size(cases));
    const world::Instance& first = w.world.instance(set.ids()[0]);
    // x and y are compared with the float narrowing of the script's doubles, not the doubles
    // themselves.
    EXPECT_EQ(first.x, float(10.7));
    EXPECT_EQ(first.y, float(20.2));
    // The saturated depth is what placement keeps, and a depth-created instance has no layer.
    EXPECT_EQ(first.placement.depth, 32767);
    EXPECT_FALSE(first.placement.is_layer());
}

// Defaults are merged up the chain base → mid → top, with the nearest object winning. hp comes
// from base, tag from mid and speed from top. The initial variables then override name, x and
// visible, and all of this is done before Create logs.
TEST_F(Creation, InitialVariablesOverrideTheDefaultsOfTheChainBeforeCreateRuns) {
    EXPECT_EQ(run(R"(
        var base = object_create("base", undefined, {hp: 1, speed: 2, name: "base", tag: "b"});
        var mid = object_create("mid", base, {speed: 4, tag: "m"});
        var top = object_create("top", mid, {
            speed: 5,
            create: function() { log(self.hp, self.speed, self.name, self.tag, self.x, self.visible); },
        });
        var i = instance_create_depth(1, 2, 0, top, {name: "given", x: 5, visible: false});
        log(i.x, i.name);
    )"),
              "1 5 given m 5 false\n5 given\n");
}

// Initial variables are applied in field order: a is set, assigning the read-only id throws, and b
// is never reached. The error also means Create never logs.
TEST_F(Creation, AFailingInitialVariableKeepsTheInstanceAndSkipsCreate) {
    EXPECT_EQ(run(R"(
        global.o = object_create("o", undefined, {create: function() { log("create"); }});
        instance_create_depth(0, 0, 0, global.o, {a: 1, id: 3, b: 2});
    )"),
              "error: runtime error: property is read-only\n");
    // The instance made before the failure stays in the object's set.
    ASSERT_EQ(object("o").instances.size(), 1u);
    // The singleton lookup finds the surviving instance. a reads back 1, and b reports itself as a
    // missing field.
    EXPECT_EQ(run(R"(
        var i = instance_singleton(global.o);
        log(i.a);
        try { log(i.b); } catch (e) { log(string(e)); }
    )"),
              "1\nmissing field b\n");
}

// Layers are slotted in the order they are added: Ground at 0 (depth 100), Walls at 1 (depth -40)
// and a second Walls at 2 (depth 7).
TEST_F(Creation, OnALayerByNameOrIdTakingTheLayersDepth) {
    add_layer("Ground", 100);
    const uint64_t walls = add_layer("Walls", -40);
    add_layer("Walls", 7);  // a second slot of the same name is never the first match
    // "Walls" resolves to slot 1, so a takes depth -40. The number 0 picks Ground (depth 100), and
    // 1.9 truncates to slot 1.
    EXPECT_EQ(run(R"(
        global.o = object_create("o", undefined, {});
        var a = instance_create_layer(3, 4, "Walls", global.o);
        var b = instance_create_layer(3, 4, 0, global.o);
        var c = instance_create_layer(3, 4, 1.9, global.o);
        log(a.depth, a.layer, b.depth, b.layer, c.layer);
    )"),
              "-40 1 100 0 1\n");
    // a and c both land on the first Walls layer; b is on Ground.
    EXPECT_EQ(w.world.layer(walls).instances.size(), 2u);
}

// Only Ground (slot 0) is live; Old (slot 1) is dead.
TEST_F(Creation, AMissingOrDeadLayerCreatesNothing) {
    add_layer("Ground", 0);
    add_layer("Old", 0, world::LayerState::Dead);
    ASSERT_EQ(run("global.o = object_create(\"o\", undefined, {create: function() { log(\"create\"); }});"), "");
    // The refused layers are: an unknown name, a name differing only in case, the indices -1 and 2
    // (outside the two slots), and the dead layer by name and by index.
    for (const char* layer : {"\"Sky\"", "\"ground\"", "-1", "2", "\"Old\"", "1"}) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(run(std::string("instance_create_layer(0, 0, ") + layer + ", global.o);"),
                  "error: runtime error: requested layer does not exist\n");
    }
    // No Create log appears and neither the object nor the world gains an instance. The layer is
    // therefore checked before the instance is made.
    EXPECT_TRUE(object("o").instances.empty());
    EXPECT_EQ(w.world.instances.size(), 0u);
}

// Create runs inside instance_create_depth. The argument-less instance_destroy there runs Destroy
// and Cleanup on the new instance before the create call returns.
TEST_F(Creation, CreateMayDestroyTheNewInstanceAndItsHandleIsStillReturned) {
    // The handle is still returned and its x stays readable (9). The singleton lookup gives
    // undefined because the instance is destroyed.
    EXPECT_EQ(run(R"(
        var o = object_create("o", undefined, {
            create: function() { log("create", self.x); instance_destroy(); },
            destroy: function() { log("destroy"); },
            cleanup: function() { log("cleanup"); },
        });
        var i = instance_create_depth(9, 0, 0, o);
        log("made", i.x, instance_singleton(o));
    )"),
              "create 9\ndestroy\ncleanup\nmade 9 undefined\n");
    // The destroyed instance keeps its entry in the object's set, marked destroyed, rather than
    // being removed.
    const InstanceId id = object("o").instances.ids()[0];
    EXPECT_TRUE(w.world.instance(id).is_destroyed());
}

// The thrown value reaches the caller's try, but the instance stays in the world and active, so
// the singleton lookup still finds it.
TEST_F(Creation, AFailingCreateLeavesTheInstanceInTheWorld) {
    EXPECT_EQ(run(R"(
        var o = object_create("o", undefined, {create: function() { throw "bad create"; }});
        try { instance_create_depth(0, 0, 0, o); } catch (e) { log("caught"); }
        log(instance_singleton(o) != undefined);
    )"),
              "caught\ntrue\n");
}

// Create handlers run inline and nest. Each leaf's Create logs in loop order between tree's
// "before" and "after", and it already sees its initial variable n.
TEST_F(Creation, HandlersRunInlineAndMayCreateFurtherInstances) {
    EXPECT_EQ(run(R"(
        global.leaf = object_create("leaf", undefined, {create: function() { log("leaf", self.n); }});
        var tree = object_create("tree", undefined, {
            create: function() {
                log("tree before");
                for (var k = 0; k < 2; k++) instance_create_depth(0, 0, 0, global.leaf, {n: k});
                log("tree after");
            },
        });
        instance_create_depth(0, 0, 0, tree);
        log("done");
    )"),
              "tree before\nleaf 0\nleaf 1\ntree after\ndone\n");
}

// In this fixture, o's Destroy handler destroys `global.victim` when the instance's n equals
// `global.kill_from`. kill_from starts at -1, so nothing cascades unless a test sets it. Step
// destroys the calling instance, and c inherits every handler from o.
class Destruction : public ObjectScripts {
protected:
    // Objects "o" (with a logging Destroy and Cleanup) and its child "c".
    void SetUp() override {
        ASSERT_EQ(run(R"(
            global.o = object_create("o", undefined, {
                destroy: function() { log("destroy", self.n); if (self.n == global.kill_from) instance_destroy(global.victim); },
                cleanup: function() { log("cleanup", self.n); },
                step: function() { instance_destroy(); },
            });
            global.c = object_create("c", global.o, {});
            global.kill_from = -1;
        )"),
                  "");
    }
    // A new instance of `object` with the variable n; the last one made is `global.last`.
    InstanceId made(int n, std::string_view name = "o") {
        // The created handle is kept in `global.last` so later scripts can pass it to
        // instance_destroy.
        EXPECT_EQ(run("global.last = instance_create_depth(0, 0, 0, global." + std::string(name) + ", {n: " +
                      std::to_string(n) + "});"),
                  "");
        // New instances are appended to the object's set, so back() is the one just made.
        return this->object(name).instances.ids().back();
    }
};

// Destroy logs, then Cleanup, and only then is the instance marked. Its variables stay readable
// through the old handle afterwards.
TEST_F(Destruction, DestroyThenCleanupThenMarked) {
    const InstanceId id = made(1);
    EXPECT_EQ(run("instance_destroy(global.last); log(global.last.n);"), "destroy 1\ncleanup 1\n1\n");
    EXPECT_TRUE(w.world.instance(id).is_destroyed());
    // A second destroy of the same instance is an error, and it stays one after collect_destroyed
    // has swept the world.
    EXPECT_EQ(run("instance_destroy(global.last);"), "error: runtime error: instance already dead\n");
    w.world.collect_destroyed();
    EXPECT_EQ(run("instance_destroy(global.last);"), "error: runtime error: instance already dead\n");
}

// Setting kill_from to 1 makes the handler call instance_destroy(5). That call fails on its
// argument, and the error leaves the outer destroy.
TEST_F(Destruction, AFailingDestroySkipsCleanupAndLeavesItAlive) {
    const InstanceId id = made(1);
    EXPECT_EQ(run("global.kill_from = 1; global.victim = 5; try { instance_destroy(global.last); } catch (e) { log(\"caught\"); }"),
              "destroy 1\ncaught\n");
    // Because Destroy failed, Cleanup is skipped, the instance stays active and its
    // under_destruction flag is cleared again.
    EXPECT_TRUE(w.world.instance(id).is_active());
    EXPECT_FALSE(w.world.instance(id).under_destruction);
}

// The victim here is the instance being destroyed. Its own Destroy handler destroys it again, and
// that nested call reports it as already dead.
TEST_F(Destruction, DestroyingAnInstanceWhoseHandlersRunFailsAsAlreadyDead) {
    made(1);
    EXPECT_EQ(run("global.kill_from = 1; global.victim = global.last; instance_destroy(global.last);"),
              "destroy 1\nerror: runtime error: instance already dead\n");
}

// `run_event` runs o's Step handler on the instance. That handler's argument-less instance_destroy
// takes the instance the event runs for.
TEST_F(Destruction, WithoutArgumentTheCallingInstanceIsDestroyed) {
    const InstanceId id = made(4);
    EXPECT_EQ(w.run_event(world::ObjectEvent::Step, id), "ran");
    EXPECT_EQ(w.take_log(), "destroy 4\ncleanup 4\n");
    EXPECT_TRUE(w.world.instance(id).is_destroyed());
}

// Destroying the object visits o's own instances in slot order 0, 1, 2. The deactivated b is
// included, and the instance of the child object c is left alone.
TEST_F(Destruction, AnObjectTargetTakesItsOwnInstancesInSlotOrderDeactivatedIncluded) {
    const InstanceId a = made(0);
    const InstanceId child = made(9, "c");
    const InstanceId b = made(1);
    const InstanceId d = made(2);
    w.world.instance(b).state = InstanceState::Deactivated;
    EXPECT_EQ(run("instance_destroy(global.o);"), "destroy 0\ncleanup 0\ndestroy 1\ncleanup 1\ndestroy 2\ncleanup 2\n");
    for (InstanceId id : {a, b, d}) EXPECT_TRUE(w.world.instance(id).is_destroyed());
    EXPECT_TRUE(w.world.instance(child).is_active());
}

// Nested destruction interleaves with the walk over o's instances.
TEST_F(Destruction, AnObjectWalkStopsAtAnInstanceAHandlerDestroyedMeanwhile) {
    made(0);
    made(1);
    const InstanceId victim = made(2);
    const InstanceId after = made(3);
    // The first one's Destroy handler destroys the third.
    w.set_global("victim_handle", w.instance_value(victim));
    // Instance 0's Destroy destroys instance 2 completely before instance 0's Cleanup. The walk
    // then finishes instance 1, reaches the already-dead instance 2, fails and stops, so instance
    // 3 is never visited.
    EXPECT_EQ(run("global.kill_from = 0; global.victim = victim_handle; instance_destroy(global.o);"),
              "destroy 0\ndestroy 2\ncleanup 2\ncleanup 0\ndestroy 1\ncleanup 1\n"
              "error: runtime error: instance already dead\n");
    EXPECT_TRUE(w.world.instance(after).is_active());
}

// Each parameter pairs a script call with the exact runtime error it must raise.
class ArgumentErrors : public ObjectScripts, public ::testing::WithParamInterface<ErrorCase> {};

// After setup the world holds object o, one active instance i, and `global.s`, a struct whose
// create field is not a function.
TEST_P(ArgumentErrors, FailBeforeAnythingChanges) {
    ASSERT_EQ(run(R"(
        global.o = object_create("o", undefined, {});
        global.i = instance_create_depth(0, 0, 0, global.o);
        global.s = {create: 5};
    )"),
              "");
    // The object count is taken after setup. Any object a failing object_create left behind would
    // therefore change it.
    const size_t objects = w.world.objects.size();
    EXPECT_EQ(run(std::string("var o = global.o; var i = global.i; ") + GetParam().call + ";"),
              std::string("error: runtime error: ") + GetParam().error + "\n");
    EXPECT_EQ(w.world.objects.size(), objects);
    // Besides the object count, the world must still hold only the setup instance, and it must
    // still be active.
    EXPECT_EQ(w.world.instances.size(), 1u);
    EXPECT_TRUE(w.world.instance(object("o").instances.ids()[0]).is_active());
}


// Notable rows: at top level, and inside a plain function, the argument-less instance_destroy has
// no calling instance and fails as a type error. object_event reports 12, 262 and -1 alike as too
// big for ObjectEvent. `global.s` makes object_create fail on its non-function create.
INSTANTIATE_TEST_SUITE_P(
    Object, ArgumentErrors,
    ::testing::Values(
        ErrorCase{"instance_create_depth(\"a\", 0, 0, o)", "type error, expected f64, found string"},
        ErrorCase{"instance_create_depth(0, [], 0, o)", "type error, expected f64, found array"},
        ErrorCase{"instance_create_depth(0, 0, \"d\", o)", "type error, expected i64, found string"},
        ErrorCase{"instance_create_depth(0, 0, 0)", "type error, expected UserData, found undefined"},
        ErrorCase{"instance_create_depth(0, 0, 0, 5)", "type error, expected UserData, found integer"},
        ErrorCase{"instance_create_depth(0, 0, 0, o, 5)", "type error, expected Object, found integer"},
        ErrorCase{"instance_create_depth(0, 0, 0, i, 5)", "type error, expected Object, found integer"},
        ErrorCase{"instance_create_depth(0, 0, 0, i)", kMismatch},
        ErrorCase{"instance_create_layer(0, 0, [], o)", "type error, expected string, found array"},
        ErrorCase{"instance_create_layer(0, 0, undefined, o)", "type error, expected string, found undefined"},
        ErrorCase{"instance_create_layer(0, 0, \"x\", i)", kMismatch},
        ErrorCase{"instance_destroy(5)",
                  "`instance_destroy` expects an object, instance, or no arguments to represent the calling instance."},
        ErrorCase{"instance_destroy(\"i\")",
                  "`instance_destroy` expects an object, instance, or no arguments to represent the calling instance."},
        ErrorCase{"instance_destroy()", "type error, expected UserData, found object"},
        ErrorCase{"var f = function() { instance_destroy(); }; f()", "type error, expected UserData, found object"},
        ErrorCase{"instance_singleton(5)", "type error, expected user data, found integer"},
        ErrorCase{"instance_singleton(i)", kNotObject},
        ErrorCase{"object_event(5, 0)", "type error, expected UserData, found integer"},
        ErrorCase{"object_event(i, 0)", kMismatch},
        ErrorCase{"object_event(i, \"step\")", "type error, expected i64, found string"},
        ErrorCase{"object_event(o, 12)", "type error, expected a member of ObjectEvent, found a number too big for ObjectEvent"},
        ErrorCase{"object_event(o, 262)", "type error, expected a member of ObjectEvent, found a number too big for ObjectEvent"},
        ErrorCase{"object_event(o, -1)", "type error, expected a member of ObjectEvent, found a number too big for ObjectEvent"},
        ErrorCase{"object_event(o, \"step\")", "type error, expected i64, found string"},
        ErrorCase{"event_inherit(\"step\")", "type error, expected i64, found string"},
        ErrorCase{"event_inherit(0, 5)", "type error, expected user data, found integer"},
        ErrorCase{"event_inherit(0, i)", kNotObject},
        ErrorCase{"event_inherit(0, undefined, 5)", "type error, expected user data, found integer"},
        ErrorCase{"event_inherit(0, undefined, o)", kNotObject},
        ErrorCase{"event_inherit(ObjectEvent.Step)", "type error, expected UserData, found object"},
        ErrorCase{"event_overwrite(5, 0)", "type error, expected user data, found integer"},
        ErrorCase{"event_overwrite(o, \"x\")", kNotObject},
        ErrorCase{"event_overwrite(i, 12)", "type error, expected a member of ObjectEvent, found a number too big for ObjectEvent"},
        ErrorCase{"event_overwrite(i, 0, 5)", "type error, expected callback or closure, found integer"},
        ErrorCase{"event_overwrite(i, 0, {})", "type error, expected callback or closure, found object"},
        ErrorCase{"object_create(5, undefined, {})", "type error, expected string, found integer"},
        ErrorCase{"object_create(\"n\", 5, {})", "type error, expected user data, found integer"},
        ErrorCase{"object_create(\"n\", i, {})", kNotObject},
        ErrorCase{"object_create(\"n\", undefined)", "type error, expected Object, found undefined"},
        ErrorCase{"object_create(\"n\", undefined, [])", "type error, expected Object, found array"},
        ErrorCase{"object_create(\"n\", undefined, global.s)", "expected function, got integer"},
        ErrorCase{"object_reserve(5)", "type error, expected string, found integer"},
        ErrorCase{"object_persists_on_room_change(5)", "type error, expected user data, found integer"},
        ErrorCase{"object_persists_on_room_change(i)", kNotObject}));

// Covers instance_singleton, which counts active instances of the object and of its descendants.
class Singleton : public ObjectScripts {};

// With no instances, or with two candidates (a of k and b of p), the answer for p is undefined.
// With exactly one candidate it is that instance, found from both p and k.
TEST_F(Singleton, TheOneActiveInstanceOfTheObjectOrItsDescendants) {
    ASSERT_EQ(run(R"(
        global.p = object_create("p", undefined, {});
        global.k = object_create("k", global.p, {});
        log(instance_singleton(global.p));
        global.a = instance_create_depth(1, 0, 0, global.k);
        log(instance_singleton(global.p).x, instance_singleton(global.k).x);
        global.b = instance_create_depth(2, 0, 0, global.p);
        log(instance_singleton(global.p));
    )"),
              "undefined\n1 1\nundefined\n");
    // Deactivating a leaves b as p's only candidate (x 2), while k now has none.
    w.world.instance(object("k").instances.ids()[0]).state = InstanceState::Deactivated;
    EXPECT_EQ(run("log(instance_singleton(global.p).x, instance_singleton(global.k));"), "2 undefined\n");
    // Destroying b leaves p with no active instance, so the answer is undefined again.
    EXPECT_EQ(run("instance_destroy(global.b); log(instance_singleton(global.p));"), "undefined\n");
}

}  // namespace
}  // namespace velmora::runner::api::object::testing
