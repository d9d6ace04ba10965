/*
 * Tests the builtin binding layer: how script arguments convert, how results take shape, how a
 * failing body reaches the script, how the `this` stack is restored, and how builtins are named
 * and registered. Before each test the fixture adds kRows to a fresh HostScripts and resets
 * bodies_run. That counter is bumped by the bodies of `nothing` and `counted`, so a test can tell
 * whether a body ran after its arguments failed to convert.
 */
#include <gtest/gtest.h>

#include "anvil/vm/string.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/host/testing/host_scripts.hpp"

using namespace velmora::host;
using velmora::host::testing::HostScripts;

// Builtins of a test module.
namespace binding_test {

// Counts body entries. It is reset in SetUp so that each test starts at zero.
int bodies_run = 0;

int64_t add(int64_t a, int64_t b) { return a + b; }
vm::Value echo(vm::Value v) { return v; }
void nothing() { ++bodies_run; }
std::pair<int64_t, double> pair_of(int64_t a) { return {a, 0.5}; }
Result<void, LayerDoesNotExist> fail_layer() { return unexpected(LayerDoesNotExist{}); }
Result<int64_t, InvalidId> counted(int32_t x) {
    ++bodies_run;
    if (x < 0) return unexpected(InvalidId("Sprite"));
    return x;
}
Result<int64_t, vm::RuntimeError> first_or_fail(vm::Context& cx, vm::String* text) {
    if (text->view().empty()) return unexpected(vm::RuntimeError(MessageError{"empty"}));
    return int64_t(text->view()[0]);
}
int64_t this_depth(BuiltinCall& call) { return int64_t(call.thread().this_stack.size()); }
// Leaves a value on the `this` stack and succeeds or fails: the wrapper takes it off either way.
Result<void, MessageError> push_this(BuiltinCall& call, bool fail) {
    call.thread().this_stack.push_back(vm::Value::integer(1));
    if (fail) return unexpected(MessageError{"failed with this pushed"});
    return {};
}
uint64_t count_rest(int64_t, RestArgs rest) { return rest.values.size(); }
bool truth(bool b) { return b; }

// Each row is registered under the last segment of its path, so binding_test::add becomes the
// script global `add`.
const BuiltinRow kRows[] = {
    VELMORA_BUILTIN(binding_test::add),        VELMORA_BUILTIN(binding_test::echo),
    VELMORA_BUILTIN(binding_test::nothing),    VELMORA_BUILTIN(binding_test::pair_of),
    VELMORA_BUILTIN(binding_test::fail_layer), VELMORA_BUILTIN(binding_test::counted),
    VELMORA_BUILTIN(binding_test::first_or_fail), VELMORA_BUILTIN(binding_test::this_depth),
    VELMORA_BUILTIN(binding_test::push_this),  VELMORA_BUILTIN(binding_test::count_rest),
    VELMORA_BUILTIN(binding_test::truth),
};

}  // namespace binding_test

namespace {

class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        // This first registration must succeed; registering the same rows a second time is what
        // the death test below expects to stop.
        ASSERT_TRUE(host.add_builtins(binding_test::kRows));
        binding_test::bodies_run = 0;
    }
    HostScripts host;
};

using BindingDeathTest = Binding;

TEST_F(Binding, ArgumentsConvertInOrderAndMissingOnesReadAsUndefined) {
    // add(2.9, true) gives 2 + 1 = 3: a float truncates and true reads as 1. Arguments beyond the
    // ones declared are ignored.
    EXPECT_EQ(host.run("print(add(2, 3), add(2.9, true), add(1, 2, \"extra\", [4]));"), "5 3 3\n");
    // A missing argument reads as undefined, which `echo` passes through.
    EXPECT_EQ(host.run("print(echo(), echo(7, 8));"), "undefined 7\n");
    // The rest arguments are what follows the declared ones: none for count_rest(1) and two for
    // count_rest(1, 2, 3).
    EXPECT_EQ(host.run("print(count_rest(1), count_rest(1, 2, 3));"), "0 2\n");
    EXPECT_EQ(host.run("print(truth(), truth(0.5), truth(0.6), truth(\"\"), truth(-1));"),
              "false false true true false\n");
    // An undefined argument that the parameter type cannot take fails before the body, naming the
    // type expected.
    EXPECT_EQ(host.run("add(1);"), "error: runtime error: type error, expected i64, found undefined\n");
    EXPECT_EQ(host.run("add(\"1\", 2);"), "error: runtime error: type error, expected i64, found string\n");
    EXPECT_EQ(host.run("first_or_fail(5);"), "error: runtime error: type error, expected string, found integer\n");
}

TEST_F(Binding, ResultsAreOneValueOrOneArray) {
    EXPECT_EQ(host.run("var r = nothing(); print(r, r == undefined);"), "undefined true\n");
    EXPECT_EQ(host.run("var p = pair_of(4); print(array_length(p), p[0], p[1]);"), "2 4 0.5\n");
    // "A" gives its first byte, 65, and a returned value appears as "=> 65".
    EXPECT_EQ(host.run("return first_or_fail(\"A\");"), "=> 65\n");
}

TEST_F(Binding, AFailedConversionSkipsTheBody) {
    // The first call runs the body, so the count is 1. The second fails while converting "no", so
    // the body is skipped and the count stays 1.
    EXPECT_EQ(host.run("counted(5); counted(\"no\");"),
              "error: runtime error: type error, expected i32, found string\n");
    EXPECT_EQ(binding_test::bodies_run, 1);
    // 3000000000 exceeds the range of i32, so conversion fails and the body is again skipped.
    EXPECT_EQ(host.run("counted(3000000000);"), "error: runtime error: type error, expected i32, found integer out of range\n");
    EXPECT_EQ(binding_test::bodies_run, 1);
}

TEST_F(Binding, AFailingBodyEndsTheScriptOrReachesItsCatch) {
    EXPECT_EQ(host.run("fail_layer(); print(\"not reached\");"), "error: runtime error: requested layer does not exist\n");
    // Every error kind can be caught here: a host error, a typed id error and a runtime error.
    // string(e) gives each one's message.
    EXPECT_EQ(host.run(R"(
        try { fail_layer(); print("not reached"); } catch (e) { print(string(e)); }
        try { counted(-1); } catch (e) { print(string(e)); }
        try { first_or_fail(""); } catch (e) { print(string(e)); }
        print("after");
    )"),
              "requested layer does not exist\ninvalid asset id, required Sprite\nempty\nafter\n");
}

TEST_F(Binding, TheThisStackIsRestoredAfterSuccessAndFailure) {
    EXPECT_EQ(host.run(R"(
        var d = this_depth();
        push_this(false);
        var after_success = this_depth();
        try { push_this(true); } catch (e) { print(string(e)); }
        print(after_success == d, this_depth() == d);
    )"),
              "failed with this pushed\ntrue true\n");

    // The wrapper itself cuts it back, also when called without the VM's own clean-up.
    vm::Thread& thread = host.thread();
    for (bool fail : {false, true}) {
        // The stack is filled by hand, a boolean followed by the integer 9, and the wrapper is
        // called directly rather than from a script.
        thread.stack.assign({vm::Value::boolean(fail), vm::Value::integer(9)});
        thread.this_stack.clear();
        vm::Execution ex(thread, 0, 0);
        // Success is expected only when the boolean on the stack was false.
        auto r = call_builtin<&binding_test::push_this>(host.cx(), ex, 0);
        EXPECT_EQ(bool(r), !fail);
        EXPECT_TRUE(thread.this_stack.empty());
        // Success leaves exactly one undefined; failure leaves nothing.
        EXPECT_EQ(thread.stack.size(), fail ? 0u : 1u);
    }
    // The thread is left with an empty stack once the direct calls are done.
    thread.stack.clear();
}

TEST_F(Binding, RegistrationNamesTheBuiltinByTheLastSegmentOfItsPath) {
    EXPECT_EQ(script_name_of("velmora::runner::api::drawing::draw_sprite"), "draw_sprite");
    // The global `add` holds a callback value.
    vm::Value add = *host.globals().at(*host.globals().find(vm::intern_string(host.cx(), "add")))->get(host.cx());
    ASSERT_TRUE(add.is_callback());
    vm::Magic* magic = host.globals().at(*host.globals().find(vm::intern_string(host.cx(), "add")));
    EXPECT_TRUE(magic->read_only());
    auto written = magic->set(host.cx(), vm::Value::integer(3));
    // Writing through the magic fails at run time, and the callback stays in place afterwards.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "cannot write to a read only magic value");
    EXPECT_TRUE(magic->get(host.cx())->is_callback());
    // The compiler rejects the same assignment before anything runs.
    EXPECT_EQ(host.run("add = 3;"), "compile error: IR gen error: assignment to read-only magic value at test:1\n");
}

TEST_F(Binding, TenBuiltinsReturnTheirDuplicateName) {
    // Two rows with the same path. Registering them gives the duplicate back as an error value,
    // whereas the test below shows a repeated `add` stopping the process.
    static constexpr BuiltinRow kAssertTwice[] = {
        {"velmora::runner::api::assert::assert", &call_builtin<&binding_test::nothing>},
        {"velmora::runner::api::assert::assert", &call_builtin<&binding_test::nothing>},
    };
    auto r = host.add_builtins(kAssertTwice);
    ASSERT_FALSE(r);
    EXPECT_EQ(message_text(r.error()), "magic variable name assert is not unique");
}

TEST_F(BindingDeathTest, OtherDuplicatesAndPathsWithoutASeparatorStop) {
    // Re-adding kRows repeats `add`, and the process stops with that name in the message.
    EXPECT_DEATH((void)host.add_builtins(binding_test::kRows), "name already existed!: DuplicateMagicName\\(\"add\"\\)");
    // A path with no "::" cannot be cut into a script name, so the call stops.
    EXPECT_DEATH(script_name_of("draw_sprite"), "function did not have a `::` in it");
}

}  // namespace
