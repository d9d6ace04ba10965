// Destroying an instance from a builtin: its Destroy and Cleanup handlers, the mark against a
// second destruction while they run, and what a failing handler leaves behind.

#include <gtest/gtest.h>

#include <string>

#include "velmora/world/testing/world_scripts.hpp"

using namespace velmora::world;
namespace fixture = velmora::world::testing;

namespace {

// Each test gets a fresh `WorldScripts`, so the object "o" is defined once per test.
class Destroy : public ::testing::Test {
protected:
    fixture::WorldScripts w;

    // Defines the object "o" with the given handler fields and makes one instance, `inst`.
    InstanceId make(const std::string& handlers) {
        EXPECT_EQ(w.run("test_object(\"o\", undefined, {" + handlers + "});"), "");
        InstanceParams p;
        p.object = w.object_named("o");
        p.x = 7;
        // Made natively, not through `test_create`, so no initial variables are applied and no
        // Create handler runs; x = 7 is what the handlers check.
        const InstanceId id = w.world.create_instance(w.cx(), p).id;
        // `inst` is the handle the scripts pass to `test_destroy`.
        w.set_global("inst", w.instance_value(id));
        return id;
    }
};

TEST_F(Destroy, WithNeitherHandlerOnlyTheStateChanges) {
    const InstanceId id = make("");
    // The handle can still read `x` after the destruction.
    EXPECT_EQ(w.run("test_destroy(inst); log(inst.x);"), "");
    EXPECT_EQ(w.take_log(), "7\n");
    const Instance& inst = w.world.instance(id);
    EXPECT_TRUE(inst.is_destroyed());
    EXPECT_FALSE(inst.under_destruction);
    // A destroyed instance stays in its object's set of instances until it is collected.
    EXPECT_TRUE(w.world.object(w.object_named("o")).instances.contains(id));
    EXPECT_EQ(w.run("test_destroy(inst);"), "error: runtime error: instance already dead\n");
    w.world.collect_destroyed();
    // After `collect_destroyed` the old handle still reports the instance as already dead.
    EXPECT_EQ(w.run("test_destroy(inst);"), "error: runtime error: instance already dead\n");
}

TEST_F(Destroy, DestroyThenCleanupRunWithTheInstanceAsSelf) {
    const InstanceId id = make(R"(
        destroy: function() { log("destroy", self.x); },
        cleanup: function() { log("cleanup", self.x, self.visible); },
    )");
    // `visible` is set to false first, to show that Cleanup sees the instance's state unchanged.
    EXPECT_EQ(w.run("inst.visible = false; test_destroy(inst); log(\"after\");"), "");
    EXPECT_EQ(w.take_log(), "destroy 7\ncleanup 7 false\nafter\n");
    EXPECT_TRUE(w.world.instance(id).is_destroyed());
}

TEST_F(Destroy, AFailingDestroyLeavesTheInstanceAliveAndSkipsCleanup) {
    const InstanceId id = make(R"(
        destroy: function() { log("destroy"); if (self.x == 7) throw "no"; },
        cleanup: function() { log("cleanup"); },
    )");
    const std::string failed = w.run("test_destroy(inst);");
    // The escaped error carries the thrown value "no".
    EXPECT_NE(failed.find("no"), std::string::npos) << failed;
    EXPECT_EQ(w.take_log(), "destroy\n");
    EXPECT_TRUE(w.world.instance(id).is_active());
    EXPECT_FALSE(w.world.instance(id).under_destruction);
    // The mark is gone: a later destruction runs the handlers again.
    EXPECT_EQ(w.run("inst.x = 1; test_destroy(inst);"), "");
    EXPECT_EQ(w.take_log(), "destroy\ncleanup\n");
    EXPECT_TRUE(w.world.instance(id).is_destroyed());
}

TEST_F(Destroy, AFailingCleanupLeavesTheInstanceAlive) {
    // Cleanup fails by reading a field of an empty array's missing element.
    const InstanceId id = make(R"(cleanup: function() { var a = []; return a[0].q; })");
    EXPECT_NE(w.run("test_destroy(inst);"), "");
    EXPECT_TRUE(w.world.instance(id).is_active());
    EXPECT_FALSE(w.world.instance(id).under_destruction);
}

// Without the mark, a handler destroying its own instance would run the handlers again and again.
TEST_F(Destroy, DestroyingItselfInsideItsHandlersFailsOnce) {
    const InstanceId id = make(R"(
        destroy: function() {
            log("destroy");
            try { test_destroy(self); } catch (e) { log("inner:", string(e)); }
        },
        cleanup: function() {
            log("cleanup");
            try { test_destroy(self); } catch (e) { log("inner:", string(e)); }
        },
    )");
    // The inner errors are caught, so the outer destruction runs to its end.
    EXPECT_EQ(w.run("test_destroy(inst);"), "");
    EXPECT_EQ(w.take_log(),
              "destroy\ninner: instance already dead\ncleanup\ninner: instance already dead\n");
    EXPECT_TRUE(w.world.instance(id).is_destroyed());
}

TEST_F(Destroy, AnUncaughtSecondDestructionFailsTheFirst) {
    const InstanceId id = make(R"(destroy: function() { log("destroy"); test_destroy(self); })");
    // The uncaught inner error escapes the Destroy handler, so the outer destruction fails and is
    // undone, as with any failing handler.
    EXPECT_EQ(w.run("test_destroy(inst);"), "error: runtime error: instance already dead\n");
    EXPECT_EQ(w.take_log(), "destroy\n");
    EXPECT_TRUE(w.world.instance(id).is_active());
    EXPECT_FALSE(w.world.instance(id).under_destruction);
}

TEST_F(Destroy, AHandlerMayDestroyOtherInstances) {
    // Only the instance with x = 7 destroys its target; the other instance's handler only logs.
    make(R"(destroy: function() { log("destroy", self.x); if (self.x == 7) test_destroy(self.target); })");
    InstanceParams p;
    p.object = w.object_named("o");
    p.x = 8;
    const InstanceId other = w.world.create_instance(w.cx(), p).id;
    w.set_global("other_one", w.instance_value(other));
    // `other_one` was already destroyed by `inst`'s handler, so the explicit second call fails.
    EXPECT_EQ(w.run("inst.target = other_one; test_destroy(inst); test_destroy(other_one);"),
              "error: runtime error: instance already dead\n");
    EXPECT_EQ(w.take_log(), "destroy 7\ndestroy 8\n");
    EXPECT_TRUE(w.world.instance(other).is_destroyed());
}

}  // namespace
