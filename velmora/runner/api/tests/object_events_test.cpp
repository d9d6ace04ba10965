// Handlers fetched, inherited and replaced: the walk up the parent chain, the caller's `this`, the
// recursion guard and its record after failures, stale handles.

#include "velmora/runner/api/tests/object_fixture.hpp"

namespace velmora::runner::api::object::testing {
namespace {

using world::InstanceId;
using world::ObjectEvent;

// grand ← parent ← child, and "solo" beside them. Step: grand and child define it, parent does
// not; Draw: only parent.
class Events : public ObjectScripts {
protected:
    // Instances of child use parent's step_end, since child defines none; grand's step and
    // step_end are what the chain ends in. The script must print nothing, and ASSERT_EQ stops the
    // test if the world was not built.
    void SetUp() override {
        ASSERT_EQ(run(R"(
            global.grand = object_create("grand", undefined, {
                step: function() { log("grand step", self.name); },
                step_end: function() { log("grand step_end", self.name); },
            });
            global.parent = object_create("parent", global.grand, {
                draw: function() { log("parent draw", self.name); },
                step_end: function() { log("parent step_end", self.name); event_inherit(ObjectEvent.StepEnd); },
            });
            global.child = object_create("child", global.parent, {
                step: function() { log("child step", self.name); event_inherit(ObjectEvent.Step); },
            });
            global.solo = object_create("solo", undefined, {});
            global.kid = instance_create_depth(0, 0, 0, global.child, {name: "kid"});
            global.lone = instance_create_depth(0, 0, 0, global.solo, {name: "lone"});
        )"),
                  "");
        // Each object has exactly one instance at this point, so index 0 of its instance list is
        // kid or lone.
        kid = object("child").instances.ids()[0];
        lone = object("solo").instances.ids()[0];
    }

    // The handler's log lines come first, then run_event's own report ("ran" or "no handler" in
    // these tests) and a newline, so expectations read in the order things happened.
    std::string event(ObjectEvent e, InstanceId id) {
        std::string ran = w.run_event(e, id);
        return w.take_log() + ran + "\n";
    }

    // Native ids of the two SetUp instances, so tests can drive run_event without going through
    // script handles.
    InstanceId kid, lone;
};

// Draw resolves through child to parent's handler, while solo's Step and child's Create find no
// handler anywhere in the chain. The event number 6.9 picks the Step handler. The returned
// functions run with whatever `with` makes current: g comes from parent, resolves to grand's step,
// and runs on lone even though lone's object is solo.
TEST_F(Events, ObjectEventWalksUpTheChainAndReturnsAnUnboundFunction) {
    EXPECT_EQ(run(R"(
        log(object_event(global.child, ObjectEvent.Draw) != undefined);
        log(object_event(global.solo, ObjectEvent.Step), object_event(global.child, ObjectEvent.Create));
        var f = object_event(global.child, 6.9);
        with (global.kid) f();
        var g = object_event(global.parent, ObjectEvent.Step);
        with (global.lone) g();
    )"),
              "true\nundefined undefined\nchild step kid\ngrand step kid\ngrand step lone\n");
}

// kid's Step runs child's handler, and its inherit skips parent, which has no Step, and lands on
// grand. In the override, each call logs with lone as self. The two identical kid-based calls both
// run, so calls made one after the other never trip the recursion guard.
TEST_F(Events, InheritRunsTheNearestAncestorsHandlerWithTheCallersThis) {
    EXPECT_EQ(event(ObjectEvent::Step, kid), "child step kid\ngrand step kid\nran\n");
    EXPECT_EQ(run(R"(
        event_overwrite(global.lone, ObjectEvent.Draw, unbind(function() {
            event_inherit(ObjectEvent.Step, global.grand);
            event_inherit(ObjectEvent.Draw, global.child);
            event_inherit(ObjectEvent.Draw, undefined, global.kid);
            event_inherit(ObjectEvent.Draw, undefined, global.kid);
            event_inherit(ObjectEvent.Draw);
            log("end");
        }));
    )"),
              "");
    // The instance argument only picks where the search starts; `this` stays the caller's. The
    // lone instance's own object has no parent: nothing to inherit.
    EXPECT_EQ(event(ObjectEvent::Draw, lone),
              "grand step lone\nparent draw lone\nparent draw lone\nparent draw lone\nend\nran\n");
}

// The first nested inherit still runs parent's step_end a second time. Only the inherit inside
// that nested run fails.
TEST_F(Events, InheritingAgainFromTheRunningHandlerStops) {
    // The child's StepEnd is the parent's handler, which inherits: the search from the child's
    // object finds the parent again while its handler runs.
    const std::string out = event(ObjectEvent::StepEnd, kid);
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the expected text; the backtrace after it is not compared.
    EXPECT_EQ(out.rfind("parent step_end kid\nparent step_end kid\nerror: runtime error: runtime error: "
                        "recursive `event_inherit` call detected:The event stack is not actively tracked, so if you "
                        "call `event_inherit` in a child,which runs an event which itself calls `event_inherit` "
                        "(hoping to call the event of a grandparent),then you must use a fully disambiguated syntax "
                        "of `event_inherit(Object.MyEvent, obj_grandparent)`\nVM backtrace:",
                        0),
              0u)
        << out;
    // The guard's record is empty after the handler ended in an error, so a failed chain leaves
    // nothing behind.
    EXPECT_FALSE(inherit_record().event.has_value());
    // Naming the grandparent avoids it.
    EXPECT_EQ(run(R"(
        object_create("parent", global.grand, {
            step_end: function() { log("parent step_end", self.name); event_inherit(ObjectEvent.StepEnd, global.grand); },
        });
        global.kid2 = instance_create_depth(0, 0, 0, global.child, {name: "kid2"});
    )"),
              "");
    // Defining "parent" again replaces its handlers for the existing child chain. kid2 is the
    // second child instance, so it sits at index 1 of the list.
    EXPECT_EQ(event(ObjectEvent::StepEnd, object("child").instances.ids()[1]),
              "parent step_end kid2\ngrand step_end kid2\nran\n");
}

// The record of a failed inherited run is dropped: a later, legitimate inherit of the same object
// and event runs.
TEST_F(Events, AfterACaughtFailureTheSameInheritRunsAgain) {
    // fail_once makes the parent's draw throw only on its first run. The first inherit fails and
    // is caught inside the overriding handler, and the second inherit of the same object and event
    // must still run.
    EXPECT_EQ(run(R"(
        global.fail_once = true;
        object_create("parent", global.grand, {
            draw: function() {
                log("parent draw");
                if (global.fail_once) { global.fail_once = false; throw "parent failed"; }
            },
        });
        event_overwrite(global.kid, ObjectEvent.Draw, unbind(function() {
            try { event_inherit(ObjectEvent.Draw); } catch (e) { log("caught"); }
            event_inherit(ObjectEvent.Draw);
            log("end");
        }));
    )"),
              "");
    // The draw runs twice: once failing and caught, once completing.
    EXPECT_EQ(event(ObjectEvent::Draw, kid), "parent draw\ncaught\nparent draw\nend\nran\n");
    // The guard's record is cleared after both the caught failure and the successful run.
    EXPECT_FALSE(inherit_record().event.has_value());
}

// parent's draw fails by indexing past the end of an empty array. The error reaches the overriding
// handler's catch like any other thrown value.
TEST_F(Events, AFailingInheritedHandlerIsTheCallsErrorWithItsStack) {
    EXPECT_EQ(run(R"(
        object_create("parent", global.grand, {draw: function() { var a = []; return a[3]; }});
        event_overwrite(global.kid, ObjectEvent.Draw, unbind(function() {
            try { event_inherit(ObjectEvent.Draw); } catch (e) { log(string(e)); }
        }));
    )"),
              "");
    // The error text varies, so only the presence of a backtrace is checked.
    const std::string out = event(ObjectEvent::Draw, kid);
    EXPECT_NE(out.find("VM backtrace:"), std::string::npos) << out;
}

TEST_F(Events, InheritOutsideAnyInstanceFailsWithNoInstanceBound) {
    // At the top level, and inside `with ({})`, the current self is a struct and not instance user
    // data, so event_inherit fails converting it.
    EXPECT_EQ(run("event_inherit(ObjectEvent.Step);"), "error: runtime error: type error, expected UserData, found object\n");
    EXPECT_EQ(run("with ({}) event_inherit(ObjectEvent.Step);"),
              "error: runtime error: type error, expected UserData, found object\n");
}

TEST_F(Events, OverwriteChangesOneInstanceOnly) {
    // kid2 is the second child instance, at index 1 of the list.
    ASSERT_EQ(run("global.kid2 = instance_create_depth(0, 0, 0, global.child, {name: \"kid2\"});"), "");
    const InstanceId kid2 = object("child").instances.ids()[1];
    // Passing undefined removes kid's Draw entirely, including the inherited one, so run_event
    // reports "no handler".
    EXPECT_EQ(run("event_overwrite(global.kid, ObjectEvent.Draw, undefined);"), "");
    EXPECT_EQ(event(ObjectEvent::Draw, kid), "no handler\n");
    EXPECT_EQ(event(ObjectEvent::Draw, kid2), "parent draw kid2\nran\n");
    // Leaving out the handler also clears it, like passing undefined.
    EXPECT_EQ(run("event_overwrite(global.kid2, ObjectEvent.Draw);"), "");
    EXPECT_EQ(event(ObjectEvent::Draw, kid2), "no handler\n");
}

// s.f stays bound to s, so self.name reads "struct" and not kid's name, unlike the unbind'ed
// handlers elsewhere.
TEST_F(Events, AnOverwritingMethodKeepsItsBoundThis) {
    EXPECT_EQ(run(R"(
        var s = {name: "struct", f: function() { log("bound", self.name); }};
        event_overwrite(global.kid, ObjectEvent.Draw, s.f);
    )"),
              "");
    EXPECT_EQ(event(ObjectEvent::Draw, kid), "bound struct\nran\n");
}

TEST_F(Events, DestroyedHandlesChangeUntilRemovedThenAreDead) {
    // A destroyed instance that has not been collected still accepts an override, and its handler
    // runs.
    EXPECT_EQ(run("instance_destroy(global.lone); event_overwrite(global.lone, ObjectEvent.Draw, unbind(function() { log(\"x\"); }));"), "");
    EXPECT_EQ(event(ObjectEvent::Draw, lone), "x\nran\n");
    // After collection, the handle fails both as an override target and as inherit's instance
    // argument.
    w.world.collect_destroyed();
    EXPECT_EQ(run("event_overwrite(global.lone, ObjectEvent.Draw);"), "error: runtime error: instance is dead\n");
    EXPECT_EQ(run("event_inherit(ObjectEvent.Draw, undefined, global.lone);"), "error: runtime error: instance is dead\n");
    // An override object makes the instance argument unused.
    EXPECT_EQ(run("with (global.kid) event_inherit(ObjectEvent.Step, global.grand, global.lone);"), "grand step kid\n");
}

}  // namespace
}  // namespace velmora::runner::api::object::testing
