#include <gtest/gtest.h>

#include <limits>

#include "anvil/vm/array.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/thread/closure_frame.hpp"
#include "anvil/vm/thread/dispatch.hpp"
#include "anvil/vm/user_data.hpp"
#include "anvil/vm/tests/vm_fixture.hpp"

using namespace anvil;
using namespace anvil::vm;
using namespace anvil::vm::test;

namespace {

// Returns 1, 2 and 3.
const char* kReturnThree = R"(
    load_constant r0 c0
    load_constant r1 c1
    load_constant r2 c2
    push_stack_frame
    stack_push_3 r0 r1 r2
    return
)";

}  // namespace

TEST(Thread, ClosureResultsLandAtTheStackBottom) {
    Vm vm;
    Closure* c = vm.closure({kReturnThree, {I(1), I(2), I(3)}});
    vm.thread->stack = {I(100), I(200)};
    ASSERT_TRUE(vm.thread->call_closure(vm.cx, c, 0));
    ASSERT_EQ(vm.thread->stack.size(), 3u);  // the arguments were replaced by the results
    EXPECT_EQ(vm.thread->stack[2].as_integer(), 3);
    EXPECT_TRUE(vm.thread->frames.empty());
    EXPECT_TRUE(vm.thread->stack_frame_boundaries.empty());
    EXPECT_TRUE(vm.thread->registers.empty());
    vm.thread->clear();
}

TEST(Thread, CallsPassArgumentsAndResults) {
    Vm vm;
    TestFunction inner{R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        add r2 r0 r1
        mult r3 r0 r1
        argument_count r4
        push_stack_frame
        stack_push_3 r2 r3 r4
        argument_count r5        # pushed values are not arguments
        stack_push_1 r5
        return
    )", {I(0), I(1)}};
    TestFunction outer{R"(
        closure false r0 p0
        load_constant r1 c0
        load_constant r2 c1
        push_stack_frame
        stack_push_2 r1 r2
        call false r0 r0
        stack_get_const r3 c2
        stack_get_const r4 c3
        stack_get_const r5 c4
        load_constant r7 c5
        stack_get r6 r7
        pop_stack_frame
        push_stack_frame
        stack_push_4 r3 r4 r5 r6
        return
    )", {I(6), I(7), I(0), I(1), I(3), I(4)}, {inner}};
    EXPECT_EQ(vm.run_display(outer), "13 42 2 undefined");
}

// A call followed by `stack_get_const` and `pop_stack_frame` (how compiled code takes one result)
// gives what the same instructions give apart, for every count of results and every position:
// the value, undefined past the results, and an empty boundary and stack afterwards.
TEST(Thread, TakingOneResultAfterACallMatchesTheInstructionsApart) {
    const char* const kResults[] = {
        "push_stack_frame\nreturn",
        "load_constant r0 c0\npush_stack_frame\nstack_push_1 r0\nreturn",
        "load_constant r0 c0\nload_constant r1 c1\npush_stack_frame\nstack_push_2 r0 r1\nreturn",
        "load_constant r0 c0\nload_constant r1 c1\nload_constant r2 c2\npush_stack_frame\n"
        "stack_push_3 r0 r1 r2\nreturn",
        // Values pushed before the results' boundary are not results.
        "load_constant r0 c0\nload_constant r1 c1\npush_stack_frame\nstack_push_1 r0\npush_stack_frame\n"
        "stack_push_1 r1\nreturn",
    };
    for (int n = 0; n < 5; ++n) {
        TestFunction callee{kResults[n], {I(10), I(20), I(30)}};
        for (int64_t k : {0, 1, 2, 5}) {
            SCOPED_TRACE(::testing::Message() << "results form " << n << ", position " << k);
            // `between` goes between `stack_get_const` and `pop_stack_frame`: nothing (the two are
            // taken together) or another instruction (they run apart).
            auto form = [&](const char* between) {
                return TestFunction{std::string(R"(
                    closure false r0 p0
                    load_constant r2 c1
                    push_stack_frame
                    stack_push_1 r2
                    call false r0 r0
                    stack_get_const r1 c0
                    )") + between + R"(
                    pop_stack_frame
                    push_stack_frame
                    stack_push_1 r1
                    return
                )", {I(k), I(99)}, {callee}};
            };
            const TestFunction together = form(""), apart = form("load_undefined r3");
            Vm vm;
            const std::string expected = vm.run_display(apart);
            EXPECT_EQ(vm.run_display(together), expected);
            const int64_t count = n == 4 ? 1 : n;
            const int64_t value = n == 4 ? 20 : 10 * (k + 1);
            EXPECT_EQ(expected, k < count ? std::to_string(value) : "undefined");
            EXPECT_TRUE(vm.thread->is_idle());
        }
    }
}

// A callee's first instruction takes argument k of n (on entry, with nothing else done yet): the
// value, or undefined past the arguments even where the register held a value from an earlier
// call in the same window.
TEST(Thread, FirstArgumentTakenOnEntry) {
    const char* const kPushes[] = {"", "stack_push_1 r2", "stack_push_2 r2 r3", "stack_push_3 r2 r3 r4"};
    for (int n = 0; n <= 3; ++n) {
        for (int64_t k = 0; k <= 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "argument " << k << " of " << n);
            TestFunction callee{"fixed_argument r0 c0\npush_stack_frame\nstack_push_1 r0\nreturn", {I(k)}};
            TestFunction caller{std::string(R"(
                closure false r0 p0
                load_constant r2 c0
                load_constant r3 c1
                load_constant r4 c2
                load_constant r5 c3
                push_stack_frame
                stack_push_3 r5 r5 r5
                stack_push_1 r5
                call false r0 r0
                stack_get_const r6 c4
                pop_stack_frame
                push_stack_frame
                )") + kPushes[n] + R"(
                call false r0 r0
                stack_get_const r7 c4
                pop_stack_frame
                push_stack_frame
                stack_push_2 r6 r7
                return
            )", {I(10), I(20), I(30), I(99), I(0)}, {callee}};
            Vm vm;
            const std::string taken = k < n ? std::to_string(10 * (k + 1)) : "undefined";
            EXPECT_EQ(vm.run_display(caller), "99 " + taken);
        }
    }
}

namespace {

// The `this` and heap stack lengths a builtin found, for the call kinds below.
size_t g_seen_this_length = 0;
size_t g_seen_heap_length = 0;
Result<void, VmError> record_lengths(Context&, Execution& ex) {
    g_seen_this_length = ex.thread().this_stack.size();
    g_seen_heap_length = ex.thread().heap.size();
    return {};
}

}  // namespace

// A closure called from the loop returns to a caller that finds its own `this`, its arguments'
// values and the `this` and heap stacks as they were, whatever the callee pushed: a `this` scope
// left open, heap slots of its own, a bound `this`, the call's `this`, boundaries of its own
// above the arguments. The caller's stack bottom lies above other values, and it takes the result
// both ways (the two instructions together and apart).
TEST(Thread, ReturnsRestoreTheCallerAfterEveryKindOfCallee) {
    struct Kind {
        const char* name;
        const char* body;  // between reading the two arguments into r0, r1 and returning r2
        bool owns_heap;
        const char* closure_flag;
        const char* call_flag;
    };
    const Kind kinds[] = {
        {"plain", "add r2 r0 r1", false, "false", "false"},
        {"open this scope", "add r2 r0 r1\nopen_this_scope\nset_this r2", false, "false", "false"},
        {"own heap slot", "add r2 r0 r1\nset_heap h0 r2\nget_heap r2 h0", true, "false", "false"},
        {"bound this", "add r2 r0 r1", false, "true", "false"},
        {"call this", "add r2 r0 r1", false, "false", "true"},
        // 42 only when the argument count, read under a boundary of the callee's own, is 2.
        {"own boundary",
         "load_constant r3 c1\npush_stack_frame\nstack_push_1 r3\nargument_count r4\nargument r5 r3\n"
         "pop_stack_frame\nadd r2 r0 r5\nsub r2 r2 r4\nadd r2 r2 r3\nadd r2 r2 r3",
         false, "false", "false"},
    };
    for (const Kind& kind : kinds) {
        for (const char* between : {"", "load_undefined r7"}) {
            SCOPED_TRACE(::testing::Message() << kind.name << (*between ? ", apart" : ", together"));
            Vm vm;
            const uint32_t lengths = vm.add_callback("record_lengths", record_lengths);
            TestFunction callee{std::string("fixed_argument r0 c0\nfixed_argument r1 c1\n") + kind.body +
                                    "\npush_stack_frame\nstack_push_1 r2\nreturn",
                                {I(0), I(1)}};
            if (kind.owns_heap) callee.heap_vars = {owned(0)};
            TestFunction caller{std::string("load_constant r9 c2\npush_stack_frame\nstack_push_1 r9\n") +
                                    "closure " + kind.closure_flag + " r0 p0\n" +
                                    "load_constant r1 c0\nload_constant r5 c3\nload_constant r6 c4\n"
                                    "push_stack_frame\nstack_push_2 r5 r6\n" +
                                    "call " + kind.call_flag + " r1 r0\n" +
                                    "stack_get_const r2 c1\n" + between + "\npop_stack_frame\n"
                                    "this r3\nget_magic r4 m" + std::to_string(lengths) + "\n"
                                    "push_stack_frame\ncall false r0 r4\npop_stack_frame\n"
                                    "push_stack_frame\nstack_push_2 r2 r3\nreturn",
                                {I(77), I(0), I(7), I(40), I(2)},
                                {callee}};
            g_seen_this_length = g_seen_heap_length = 99;
            EXPECT_EQ(vm.run_display(caller, {}, I(5)), "42 5");
            EXPECT_EQ(g_seen_this_length, 1u);  // the host's `this`
            EXPECT_EQ(g_seen_heap_length, 0u);
        }
    }
}

// The instructions that decide integer operands inline (`add`, `sub`, `increment`, `decrement`)
// give what the operators give, at the ends of the integer range and for floats.
TEST(Thread, InlineArithmeticMatchesTheOperators) {
    Vm vm;
    TestFunction arithmetic{R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        add r2 r0 r1
        sub r3 r0 r1
        increment r4 r0
        decrement r5 r0
        push_stack_frame
        stack_push_4 r2 r3 r4 r5
        return
    )", {I(0), I(1)}};
    const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    const Value operands[] = {I(0), I(1), I(-1), I(hi), I(lo), I(7), Value::number(0.5), Value::number(-2.0)};
    for (const Value& a : operands) {
        for (const Value& b : operands) {
            std::string expected;
            for (BinaryOp op : {BinaryOp::Add, BinaryOp::Sub}) {
                expected += apply_binary(vm.cx, op, a, b).value().display() + " ";
            }
            expected += apply_unary(UnaryOp::Increment, a).value().display() + " ";
            expected += apply_unary(UnaryOp::Decrement, a).value().display();
            EXPECT_EQ(vm.run_display(arithmetic, {a, b}), expected) << a.display() << ", " << b.display();
        }
    }
    // Two strings join; a string and a number are refused with the operator's error.
    TestFunction join{"fixed_argument r0 c0\nfixed_argument r1 c1\nadd r2 r0 r1\npush_stack_frame\nstack_push_1 r2\nreturn",
                      {I(0), I(1)}};
    EXPECT_EQ(vm.run_display(join, {vm.string("ab"), vm.string("cd")}), "abcd");
    EXPECT_EQ(vm.run_error_line(join, {vm.string("ab"), I(1)}), "runtime error: bad binary op `ab` add `1`");
}

// `rem` and `int_div` divide two integers inline; every other divisor or kind takes the operator.
// Both give what the operators give, including the errors of a zero divisor, -1 with the least
// integer, signs on either side, and booleans and floats.
TEST(Thread, InlineDivisionMatchesTheOperators) {
    Vm vm;
    TestFunction rem{"fixed_argument r0 c0\nfixed_argument r1 c1\nrem r2 r0 r1\npush_stack_frame\nstack_push_1 r2\nreturn",
                     {I(0), I(1)}};
    TestFunction int_div{
        "fixed_argument r0 c0\nfixed_argument r1 c1\nint_div r2 r0 r1\npush_stack_frame\nstack_push_1 r2\nreturn",
        {I(0), I(1)}};
    // The result written over a divisor register that held the divisor (as `i % 3` compiles).
    TestFunction rem_in_place{R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        rem r1 r0 r1
        push_stack_frame
        stack_push_1 r1
        return
    )", {I(0), I(1)}};
    const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    const Value operands[] = {I(0),     I(1),      I(-1),     I(2),  I(-2),
                              I(3),     I(-3),     I(7),      I(-7), I(hi),
                              I(lo),    I(lo + 1), I(hi - 1), I(int64_t(1) << 32),
                              I(-(int64_t(1) << 32) - 5),     Value::boolean(true), Value::boolean(false),
                              Value::number(7.5), Value::number(-2.0), Value::number(0.0)};
    auto expected = [&](BinaryOp op, const Value& a, const Value& b) {
        auto r = apply_binary(vm.cx, op, a, b);
        if (r) return r->display();
        return "error: runtime error: " + r.error().message();
    };
    auto first_line = [](std::string text) { return text.substr(0, text.find('\n')); };
    for (const Value& a : operands) {
        for (const Value& b : operands) {
            SCOPED_TRACE(::testing::Message() << a.display() << ", " << b.display());
            EXPECT_EQ(first_line(vm.run_display(rem, {a, b})), expected(BinaryOp::Rem, a, b));
            EXPECT_EQ(first_line(vm.run_display(rem_in_place, {a, b})), expected(BinaryOp::Rem, a, b));
            EXPECT_EQ(first_line(vm.run_display(int_div, {a, b})), expected(BinaryOp::IntDiv, a, b));
        }
    }
    // The cases the table must not get wrong, spelled out.
    EXPECT_EQ(vm.run_display(rem, {I(-7), I(3)}), "-1");
    EXPECT_EQ(vm.run_display(rem, {I(7), I(-3)}), "1");
    EXPECT_EQ(vm.run_display(rem, {I(lo), I(-1)}), "0");
    EXPECT_EQ(vm.run_display(int_div, {I(lo), I(-1)}), std::to_string(lo));
    EXPECT_EQ(vm.run_display(int_div, {I(-7), I(2)}), "-3");
    EXPECT_EQ(vm.run_error_line(rem, {I(5), I(0)}), "runtime error: integer division by zero `5` rem `0`");
    EXPECT_EQ(vm.run_error_line(int_div, {I(5), Value::boolean(false)}),
              "runtime error: integer division by zero `5` int_div `false`");
    EXPECT_EQ(vm.run_error_line(rem, {vm.string("a"), I(3)}), "runtime error: bad binary op `a` rem `3`");
}

namespace {

// Returns 1 when the compare-and-jump `op` jumps for its two arguments, else 0.
TestFunction compare_jump_program(const char* op) {
    return TestFunction{std::string(R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        load_constant r2 c1
        )") + op + R"( @yes r0 r1
        load_constant r2 c0
      yes:
        push_stack_frame
        stack_push_1 r2
        return
    )", {I(0), I(1)}};
}

}  // namespace

// The compare-and-jump forms decide two integers inline: each jumps exactly when the operators say
// its condition holds, at the ends of the integer range and against floats and booleans beside them.
TEST(Thread, CompareJumpsMatchTheOperators) {
    Vm vm;
    const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    const Value operands[] = {I(0),  I(1),      I(-1),     I(hi),
                              I(lo), I(lo + 1), I(hi - 1), Value::number(9223372036854775808.0),
                              Value::number(-0.0),         Value::number(1.0),  Value::boolean(true),
                              Value::undefined()};
    struct Form {
        const char* op;
        bool negated;
        BinaryOp order;  // Equal for the equality forms
    };
    const Form forms[] = {
        {"jump_if_less", false, BinaryOp::IsLess},     {"jump_if_not_less", true, BinaryOp::IsLess},
        {"jump_if_less_eq", false, BinaryOp::IsLessEq}, {"jump_if_not_less_eq", true, BinaryOp::IsLessEq},
        {"jump_if_equal", false, BinaryOp::Equal},      {"jump_if_not_equal", true, BinaryOp::Equal},
    };
    for (const Form& form : forms) {
        TestFunction f = compare_jump_program(form.op);
        for (const Value& a : operands) {
            for (const Value& b : operands) {
                SCOPED_TRACE(::testing::Message() << form.op << " " << a.display() << ", " << b.display());
                Value holds;
                if (binary_op(form.order, a, b, holds) != OpStatus::Ok) {
                    EXPECT_EQ(vm.run_error_line(f, {a, b}).rfind("runtime error: bad binary op", 0), 0u);
                    continue;
                }
                EXPECT_EQ(vm.run_display(f, {a, b}), holds.as_boolean() != form.negated ? "1" : "0");
            }
        }
    }
}

TEST(Thread, CapturedVariablesAreShared) {
    Vm vm;
    TestFunction setter{"fixed_argument r0 c0\nset_heap h0 r0\npush_stack_frame\nreturn", {I(0)}, {}, {up_value(0)}};
    TestFunction getter{"get_heap r0 h0\npush_stack_frame\nstack_push_1 r0\nreturn", {}, {}, {up_value(0)}};
    TestFunction parent{R"(
        load_constant r0 c0
        set_heap h0 r0
        closure false r1 p0
        closure false r2 p1
        load_constant r3 c1
        push_stack_frame
        stack_push_1 r3
        call false r1 r1          # setter(5) through the captured cell
        pop_stack_frame
        push_stack_frame
        call false r2 r2          # the other closure sees 5
        stack_get_const r4 c2
        pop_stack_frame
        get_heap r5 h0            # and so does the parent
        reset_heap h0             # a fresh variable: later closures capture a new cell
        closure false r6 p1
        load_constant r7 c3
        set_heap h0 r7
        push_stack_frame
        call false r2 r2          # the earlier getter keeps the old cell
        stack_get_const r8 c2
        pop_stack_frame
        push_stack_frame
        call false r6 r6
        stack_get_const r9 c2
        pop_stack_frame
        push_stack_frame
        stack_push_4 r4 r5 r8 r9
        return
    )", {I(1), I(5), I(0), I(9)}, {setter, getter}, {owned(0)}};
    EXPECT_EQ(vm.run_display(parent), "5 5 5 9");
}

TEST(Thread, StaticsPersistAcrossCalls) {
    Vm vm;
    TestFunction counter{R"(
        get_heap r0 h0
        increment r0 r0
        set_heap h0 r0
        push_stack_frame
        stack_push_1 r0
        return
    )", {}, {}, {static_var(I(10))}};
    Closure* c = vm.closure(counter);
    auto root = vm.cx.roots().stash(c);
    for (int64_t expect = 11; expect <= 13; ++expect) {
        auto r = call_on_idle_thread(vm.cx, *vm.thread, Value::closure(c), std::nullopt, {});
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[0].as_integer(), expect);
        vm.interp.collect_step();
    }
}

// The no-result form runs the call as the results form does (`this`, arguments, statics) and
// reports a failure the same way, leaving the thread idle either way.
TEST(Thread, TheNoResultFormRunsTheCallForItsEffects) {
    Vm vm;
    // Keeps `this` and its first argument in statics; gives the ones the previous call kept.
    TestFunction keep{R"(
        get_heap r2 h0
        get_heap r3 h1
        this r0
        fixed_argument r1 c0
        set_heap h0 r0
        set_heap h1 r1
        push_stack_frame
        stack_push_2 r2 r3
        return
    )", {I(0)}, {}, {static_var(I(0)), static_var(I(0))}};
    Closure* c = vm.closure(keep);
    auto root = vm.cx.roots().stash(c);
    const Value a = Value::object(Object::create(vm.cx));
    auto a_root = vm.cx.roots().stash(a.as_object());
    const Value args[] = {I(7)};
    ASSERT_TRUE(call_on_idle_thread_no_results(vm.cx, *vm.thread, Value::closure(c), a, args));
    EXPECT_TRUE(vm.thread->is_idle());
    auto r = call_on_idle_thread(vm.cx, *vm.thread, Value::closure(c), std::nullopt, args);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_TRUE((*r)[0].identical(a));
    EXPECT_EQ((*r)[1].as_integer(), 7);

    TestFunction fails{"load_constant r0 c0\nthrow r0", {I(1)}};
    auto f = call_on_idle_thread_no_results(vm.cx, *vm.thread, Value::closure(vm.closure(fails)), std::nullopt, {});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().to_string().substr(0, f.error().to_string().find('\n')), "script error: `1`");
    EXPECT_TRUE(vm.thread->is_idle());
}

TEST(Thread, ThisFollowsCallsAndScopes) {
    Vm vm;
    TestFunction report_this{"this r0\npush_stack_frame\nstack_push_1 r0\nreturn"};
    TestFunction set_this_without_scope{"new_object r0\nset_this r0\nthis r1\npush_stack_frame\nstack_push_1 r1\nreturn"};
    TestFunction top{R"(
        new_object r0                 # B
        closure false r1 p0           # unbound
        open_this_scope
        set_this r0
        closure true r2 p0            # bound to B
        close_this_scope
        push_stack_frame
        call false r1 r1              # the caller's this
        stack_get_const r3 c0
        pop_stack_frame
        push_stack_frame
        call false r2 r2              # its own bound this
        stack_get_const r4 c0
        pop_stack_frame
        push_stack_frame
        call true r0 r1               # the call's this
        stack_get_const r5 c0
        pop_stack_frame
        closure false r7 p1
        push_stack_frame
        call false r7 r7              # set_this without its own scope changes nothing
        stack_get_const r6 c0
        pop_stack_frame
        other r8
        push_stack_frame
        stack_push_4 r3 r4 r5 r6
        stack_push_2 r0 r8
        return
    )", {I(0)}, {report_this, set_this_without_scope}};
    Value a = Value::object(Object::create(vm.cx));
    auto r = call_on_idle_thread(vm.cx, *vm.thread, Value::closure(vm.closure(top)), a, {});
    ASSERT_TRUE(r) << r.error().to_string();
    const std::vector<Value>& v = *r;
    Value b = v[4];
    EXPECT_TRUE(v[0].identical(a));
    EXPECT_TRUE(v[1].identical(b));
    EXPECT_TRUE(v[2].identical(b));
    EXPECT_TRUE(v[3].identical(a));
    // `other` with one entry on the `this` stack is the global object.
    EXPECT_EQ(v[5].as_object(), vm.cx.globals_ptr());

    // With an empty `this` stack, both `this` and `other` are the global object.
    TestFunction globals{"this r0\nother r1\nglobals r2\npush_stack_frame\nstack_push_3 r0 r1 r2\nreturn"};
    auto g = vm.run(globals);
    ASSERT_TRUE(g);
    for (const Value& x : *g) EXPECT_EQ(x.as_object(), vm.cx.globals_ptr());
}

TEST(Thread, InstructionFailures) {
    Vm vm;
    struct Case {
        const char* code;
        std::vector<Value> args;
        std::string outcome;
    };
    Value empty = vm.string("");
    const Case cases[] = {
        {"load_constant r1 c0\nargument r0 r1\npush_stack_frame\nstack_push_1 r0\nreturn", {I(1), I(2)}, "undefined"},
        {"load_constant r1 c1\nargument r0 r1\npush_stack_frame\nstack_push_1 r0\nreturn", {I(1), I(2)}, "2"},
        {"load_constant r1 c2\nargument r0 r1\nreturn", {}, "runtime error: bad index value -1"},
        {"load_constant r1 c3\nargument r0 r1\nreturn", {}, "runtime error: bad index value 1"},
        {"stack_push_2 r0 r1\nreturn", {}, "runtime error: no topmost stack frame in stack_push"},
        {"return", {}, "runtime error: no topmost stack frame in return"},
        {"pop_stack_frame\nreturn", {}, "runtime error: no topmost stack frame in pop_stack_frame"},
        {"stack_get r0 r1\nreturn", {}, "runtime error: no topmost stack frame in stack_get"},
        {"get_index_multi r0 r1\nreturn", {}, "runtime error: no topmost stack frame in get_index_multi"},
        {"load_constant r0 c1\ncall false r0 r0\nreturn", {}, "runtime error: bad call of integer"},
        {"call false r0 r0\nreturn", {}, "runtime error: bad call of undefined"},
        {"globals r0\ncall false r0 r0\nreturn", {}, "runtime error: bad call of object"},
        {"load_constant r0 c1\nthrow r0", {}, "script error: `1`"},
        {"load_constant r0 c1\nneg r1 r4\nreturn", {}, "runtime error: bad unary op neg `undefined`"},
        {"load_constant r0 c1\nload_constant r1 c4\nint_div r2 r0 r1\nreturn", {},
         "runtime error: integer division by zero `1` int_div `0`"},
        {"load_constant r0 c1\nload_constant r1 c5\njump_if_less @0 r0 r1\nreturn", {},
         "runtime error: bad binary op `1` is_less ``"},
        {"load_constant r0 c1\nget_field_const r1 r0 c6\nreturn", {}, "runtime error: bad object `1`"},
        {"load_constant r0 c1\nset_field r1 r0 r2\nreturn", {}, "runtime error: bad key `1`"},
        {"new_object r0\nget_field_const r1 r0 c6\nreturn", {}, "runtime error: no such field `x` in <object"},
        {"load_constant r0 c7\nload_constant r1 c1\nget_magic r2 m0\nset_magic m0 r1\nreturn", {},
         "runtime error: cannot write to a read only magic value"},
    };
    std::vector<Value> constants = {I(2), I(1), I(-1), Value::number(1.0), I(0), empty,
                                    vm.string("x"), I(3)};
    for (const Case& c : cases) {
        std::string out = vm.run_display({c.code, constants}, c.args);
        if (out.rfind("error: ", 0) == 0) {
            std::string first_line = out.substr(7, out.find('\n') - 7);
            EXPECT_EQ(first_line.substr(0, c.outcome.size()), c.outcome) << c.code;
        } else {
            EXPECT_EQ(out, c.outcome) << c.code;
        }
    }
}

TEST(Thread, ConditionalJumps) {
    Vm vm;
    // Returns 1 when `jump_if_undefined false` jumps for the argument, else 0.
    TestFunction jumps_when_defined{R"(
        fixed_argument r0 c0
        load_constant r1 c1
        jump_if_undefined false @yes r0
        load_constant r1 c0
      yes:
        push_stack_frame
        stack_push_1 r1
        return
    )", {I(0), I(1)}};
    EXPECT_EQ(vm.run_display(jumps_when_defined, {I(0)}), "1");
    EXPECT_EQ(vm.run_display(jumps_when_defined, {Value::boolean(false)}), "1");
    EXPECT_EQ(vm.run_display(jumps_when_defined, {vm.string("")}), "1");
    EXPECT_EQ(vm.run_display(jumps_when_defined, {Value()}), "0");

    // A counting loop: sum of 0..9 with `jump_if_less`.
    TestFunction loop{R"(
        load_constant r0 c0       # i
        load_constant r1 c0       # sum
        load_constant r2 c1       # 10
      top:
        add r1 r1 r0
        increment r0 r0
        jump_if_less @top r0 r2
        push_stack_frame
        stack_push_1 r1
        return
    )", {I(0), I(10)}};
    EXPECT_EQ(vm.run_display(loop), "45");

    // `is_less` / `is_less_eq` followed by `jump_if` (how compiled code tests `a < b`, `a <= b`)
    // jumps as the two do apart, for either sense of the jump, on the compared register or another
    // one, and leaves the comparison's result in its register.
    struct LessRow {
        Value a, b;
    };
    const LessRow less_rows[] = {{I(1), I(2)}, {I(2), I(1)}, {I(3), I(3)}, {I(-5), I(0)},
                                 {Value::number(1.5), I(2)}, {I(2), Value::number(1.5)}, {I(2), Value::number(2.0)}};
    struct Order {
        const char* op;
        BinaryOp order;
    };
    for (const Order& order : {Order{"is_less", BinaryOp::IsLess}, Order{"is_less_eq", BinaryOp::IsLessEq}}) {
        for (const char* sense : {"true", "false"}) {
            for (const char* tested : {"r2", "r3"}) {
                auto form = [&](const char* between) {
                    return TestFunction{std::string(R"(
                        fixed_argument r0 c0
                        fixed_argument r1 c1
                        load_constant r3 c1
                        load_constant r4 c1
                        )") + order.op + " r2 r0 r1\n" + between + "\njump_if " + sense + " @yes " + tested + R"(
                        load_constant r4 c0
                      yes:
                        push_stack_frame
                        stack_push_2 r4 r2
                        return
                    )", {I(0), I(1)}};
                };
                for (const LessRow& row : less_rows) {
                    SCOPED_TRACE(::testing::Message() << order.op << " " << sense << " " << tested << " "
                                                      << row.a.display() << ", " << row.b.display());
                    const std::string apart = vm.run_display(form("load_undefined r5"), {row.a, row.b});
                    EXPECT_EQ(vm.run_display(form(""), {row.a, row.b}), apart);
                    Value holds;
                    ASSERT_EQ(binary_op(order.order, row.a, row.b, holds), OpStatus::Ok);
                    const bool result = holds.as_boolean();
                    const bool taken = std::string(tested) == "r2" ? result == (std::string(sense) == "true")
                                                                   : std::string(sense) == "true";  // r3 holds 1
                    EXPECT_EQ(apart, std::string(taken ? "1 " : "0 ") + (result ? "true" : "false"));
                }
            }
        }
    }

    // Each ordering jump and its negated form, over NaN, signed zeros and infinities: exactly one
    // of a pair jumps, and with a NaN operand only the negated forms do.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        double a, b;
        const char* taken;  // jump_if_less, jump_if_not_less, jump_if_less_eq, jump_if_not_less_eq
    };
    const Row rows[] = {
        {nan, 1.0, "0 1 0 1"},  {1.0, nan, "0 1 0 1"},   {nan, nan, "0 1 0 1"}, {0.0, -0.0, "0 1 1 0"},
        {-0.0, 0.0, "0 1 1 0"}, {-inf, inf, "1 0 1 0"},  {inf, inf, "0 1 1 0"}, {inf, -inf, "0 1 0 1"},
        {nan, inf, "0 1 0 1"},  {-inf, nan, "0 1 0 1"},  {2.0, 1.0, "0 1 0 1"},
    };
    for (const Row& row : rows) {
        std::string taken;
        for (const char* op : {"jump_if_less", "jump_if_not_less", "jump_if_less_eq", "jump_if_not_less_eq"}) {
            if (!taken.empty()) taken += ' ';
            taken += vm.run_display(compare_jump_program(op), {Value::number(row.a), Value::number(row.b)});
        }
        EXPECT_EQ(taken, row.taken) << row.a << " vs " << row.b;
    }
    EXPECT_EQ(vm.run_error_line(compare_jump_program("jump_if_not_less"), {vm.string("a"), I(1)}),
              "runtime error: bad binary op `a` is_less `1`");
}

namespace {

// reenter(f, n): calls f(n) on the same thread and returns its result.
Result<void, VmError> reenter(Context& cx, Execution& ex) {
    Value f = ex.arg(0), n = ex.arg(1);
    auto r = ex.call_for_value(cx, f, {&n, 1});
    if (!r) return unexpected(std::move(r).error());
    ex.set_result(*r);
    return {};
}

// depth(n) = n, by recursion through `current_closure`, with a window of 201 registers per call.
const TestFunction kDeep{R"(
    fixed_argument r0 c0
    load_constant r1 c0
    jump_if_less_eq @base r0 r1
    decrement r2 r0
    current_closure r3
    push_stack_frame
    stack_push_1 r2
    call false r3 r3
    stack_get_const r4 c0
    pop_stack_frame
    increment r200 r4
    push_stack_frame
    stack_push_1 r200
    return
  base:
    push_stack_frame
    stack_push_1 r1
    return
)", {Value::integer(0)}};

}  // namespace

TEST(Thread, CallbackReentersWhileRegistersGrow) {
    Vm vm;
    uint32_t pos = vm.add_callback("reenter", reenter);
    TestFunction outer{R"(
        load_constant r0 c0
        get_magic r1 m)" + std::to_string(pos) + R"(
        closure false r2 p0
        load_constant r3 c1
        push_stack_frame
        stack_push_2 r2 r3
        call false r1 r1
        stack_get_const r4 c2
        pop_stack_frame
        add r5 r0 r4                 # r0 must have survived the register file moving
        push_stack_frame
        stack_push_1 r5
        return
    )", {I(11), I(60), I(0)}, {kDeep}};
    EXPECT_EQ(vm.run_display(outer), "71");

    // Native code calling scripts in a loop does not grow the register file without bound.
    Closure* deep = vm.closure(kDeep);
    auto root = vm.cx.roots().stash(deep);
    call_on_idle_thread(*vm.thread, [&](Thread& th) {
        size_t top = 0;
        for (int i = 0; i < 50; ++i) {
            th.stack.push_back(I(3));
            ASSERT_TRUE(th.call_closure(vm.cx, deep, th.stack.size() - 1));
            EXPECT_EQ(th.stack.back().as_integer(), 3);
            th.stack.pop_back();
            if (i == 0) top = th.registers.capacity();
            EXPECT_EQ(th.registers.size(), 0u);
        }
        EXPECT_EQ(th.registers.capacity(), top);
    });
}

TEST(Thread, ErrorThreeFramesDeepRestoresEveryLength) {
    Vm vm;
    TestFunction c{R"(
        new_array r0
        load_constant r1 c0
        get_index r2 r0 r1
        return
    )", {I(5)}, {}, {owned(0)}};
    TestFunction b{R"(
        closure false r0 p0
        push_stack_frame
        call false r0 r0
        return
    )", {}, {c}, {owned(0), owned(1)}};
    TestFunction a{R"(
        open_this_scope
        closure false r0 p0
        push_stack_frame
        load_constant r1 c0
        stack_push_1 r1
        call false r0 r0
        return
    )", {I(1)}, {b}, {owned(0)}};
    Closure* outer = vm.closure(a, "deep.gml");
    Closure* bound = outer->rebind(vm.cx, Value::object(Object::create(vm.cx)));
    Thread& th = *vm.thread;
    // State already on the thread: values below the call's stack bottom, a boundary, a `this`.
    th.stack = {I(7), I(8), I(9)};
    th.stack_frame_boundaries = {1};
    th.this_stack = {I(0)};
    auto r = th.call_closure(vm.cx, bound, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(th.stack.size(), 2u);
    EXPECT_EQ(th.stack_frame_boundaries.size(), 1u);
    EXPECT_EQ(th.this_stack.size(), 1u);
    EXPECT_TRUE(th.registers.empty());
    EXPECT_TRUE(th.heap.empty());
    EXPECT_TRUE(th.frames.empty());
    ASSERT_EQ(r.error().backtrace.size(), 3u);
    EXPECT_EQ(r.error().backtrace[0].instruction, 5u);  // `call` in a
    EXPECT_EQ(r.error().backtrace[1].instruction, 2u);  // `call` in b
    EXPECT_EQ(r.error().backtrace[2].instruction, 2u);  // `get_index` in c
    EXPECT_EQ(to_extern_error(r.error()).to_string(),
              "runtime error: out of bounds access on array for index 5\n"
              "VM backtrace:\n"
              "   0: deep.gml:4\n"
              "   1: deep.gml:4\n"
              "   2: deep.gml:7");
    th.clear();
}

// refuse(): a builtin that always fails.
Result<void, VmError> refuse(Context&, Execution&) { return unexpected(VmError(OpError::bad_call(Tag::Integer))); }

// A builtin called from the dispatch loop fails one, two and three closure frames deep: every
// length is back where the outermost call found it and the backtrace ends at the builtin's `call`.
TEST(Thread, BuiltinErrorAtEveryDepthRestoresEveryLength) {
    for (int depth = 1; depth <= 3; ++depth) {
        Vm vm;
        uint32_t pos = vm.add_callback("refuse", refuse);
        TestFunction f{"open_this_scope\nget_magic r0 m" + std::to_string(pos) +
                       "\npush_stack_frame\nstack_push_1 r0\ncall false r0 r0\nreturn"};
        for (int d = 1; d < depth; ++d) {
            f = TestFunction{"closure false r0 p0\npush_stack_frame\nstack_push_1 r0\ncall false r0 r0\nreturn",
                             {}, {f}};
        }
        Thread& th = *vm.thread;
        th.stack = {I(7), I(8)};
        th.stack_frame_boundaries = {1};
        th.this_stack = {I(0)};
        auto r = th.call_closure(vm.cx, vm.closure(f), 2);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().error.is_runtime());
        EXPECT_EQ(th.stack.size(), 2u);
        EXPECT_EQ(th.stack_frame_boundaries.size(), 1u);
        EXPECT_EQ(th.this_stack.size(), 1u);
        EXPECT_TRUE(th.registers.empty());
        EXPECT_TRUE(th.frames.empty());
        ASSERT_EQ(r.error().backtrace.size(), size_t(depth));
        EXPECT_EQ(r.error().backtrace.back().instruction, 4u);  // the innermost `call`
        th.clear();
    }
}

TEST(Thread, PcallCatchesErrorsAndThrownValues) {
    Vm vm;
    auto pcall_of = [&](TestFunction callee, std::string pushes = "stack_push_1 r1") {
        return TestFunction{R"(
            get_magic r0 m1
            closure false r1 p0
            load_constant r2 c0
            get_magic r3 m2
            push_stack_frame
            )" + pushes + R"(
            call false r0 r0
            return
        )", {I(5)}, {std::move(callee)}};
    };
    EXPECT_EQ(vm.run_display(pcall_of({kReturnThree, {I(1), I(2), I(3)}})), "true 1 2 3");
    EXPECT_EQ(vm.run_display(pcall_of({"load_constant r0 c0\nthrow r0", {vm.string("x")}})), "false x");

    auto caught = vm.run(pcall_of({"new_array r0\nload_constant r1 c0\nget_index r2 r0 r1\nreturn", {I(5)}}));
    ASSERT_TRUE(caught);
    ASSERT_EQ(caught->size(), 2u);
    EXPECT_FALSE((*caught)[0].as_boolean());
    ASSERT_TRUE((*caught)[1].is_user_data());
    EXPECT_EQ((*(*caught)[1].as_user_data()->coerce_string(vm.cx))->view(), "out of bounds access on array for index 5");

    // A callback failing with a type error: pcall(get_super, 5).
    auto typed = vm.run(pcall_of({"return"}, "stack_push_2 r3 r2"));
    ASSERT_TRUE(typed);
    EXPECT_EQ((*(*typed)[1].as_user_data()->coerce_string(vm.cx))->view(), "type error, expected Object, found integer");

    // pcall of an integer is not caught.
    EXPECT_EQ(vm.run_error_line(pcall_of({"return"}, "stack_push_1 r2")),
              "runtime error: type error, expected callback or closure, found integer");

    // Rethrowing a caught runtime error gives back the runtime error, not a user data.
    TestFunction rethrow{R"(
        get_magic r0 m1
        closure false r1 p0
        push_stack_frame
        stack_push_1 r1
        call false r0 r0
        stack_get_const r2 c0
        throw r2
    )", {I(1)}, {{"new_array r0\nload_constant r1 c0\nget_index r2 r0 r1\nreturn", {I(5)}}}};
    EXPECT_EQ(vm.run_error_line(rethrow), "runtime error: out of bounds access on array for index 5");
}

TEST(Thread, InfiniteRecursionIsACatchableError) {
    Vm vm;
    TestFunction forever{"current_closure r0\npush_stack_frame\ncall false r0 r0\nreturn"};
    EXPECT_EQ(vm.run_error_line(forever), "runtime error: script call depth limit of 16384 exceeded");
    EXPECT_TRUE(vm.thread->is_idle());
    // The limit holds exactly: the error leaves with one frame per call the limit allows.
    auto deep = vm.run(forever);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().frames().size(), Thread::kMaxFrames);

    TestFunction caught{R"(
        get_magic r0 m1
        closure false r1 p0
        push_stack_frame
        stack_push_1 r1
        call false r0 r0
        return
    )", {}, {forever}};
    auto r = vm.run(caught);
    ASSERT_TRUE(r);
    EXPECT_FALSE((*r)[0].as_boolean());

    // Recursion through native re-entry (each level a pcall) ends as well, without exhausting the
    // native stack: the innermost pcall that can no longer enter catches the error.
    TestFunction nested{R"(
        get_magic r0 m1
        current_closure r1
        push_stack_frame
        stack_push_1 r1
        call false r0 r0
        return
    )"};
    auto n = vm.run(nested);
    ASSERT_TRUE(n);
    EXPECT_TRUE((*n)[0].as_boolean());
}

namespace {

// A hook that allows `budget` instructions at a time and records what it was told.
class RecordingHook final : public DebugHook {
public:
    explicit RecordingHook(uint32_t b, bool fail = false) : budget_(b), fail_(fail) {}
    Result<void, RuntimeError> enter(Context&, std::span<const Frame>) override {
        ++entries;
        return {};
    }
    void exit(Context&, std::span<const Frame>) override { ++exits; }
    uint32_t budget(Context&, std::span<const Frame>) override { return budget_; }
    Result<void, RuntimeError> budget_exhausted(Context&, std::span<const Frame> frames) override {
        stops.push_back(frames.back().ip());
        if (fail_) return unexpected(RuntimeError(MessageError{"out of budget"}));
        return {};
    }
    int entries = 0, exits = 0;
    std::vector<uint32_t> stops;

private:
    uint32_t budget_;
    bool fail_;
};

}  // namespace

TEST(Thread, BudgetStopsBeforeTheNextInstruction) {
    Vm vm;
    TestFunction five{R"(
        load_undefined r0
        load_undefined r1
        load_undefined r2
        load_undefined r3
        load_undefined r4
        push_stack_frame
        return
    )"};
    Closure* c = vm.closure(five);
    const std::vector<uint32_t>& offsets = c->prototype()->bytecode().offsets();
    auto* hook = vm.cx.arena().make<RecordingHook>(3);
    vm.thread->set_hook(vm.cx, hook);
    auto r = call_on_idle_thread(vm.cx, *vm.thread, Value::closure(c), std::nullopt, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(hook->stops, (std::vector<uint32_t>{offsets[3], offsets[6]}));
    EXPECT_EQ(hook->entries, 1);
    EXPECT_EQ(hook->exits, 1);

    // A failing budget operation ends the run, and the thread is restored as for any error.
    auto* failing = vm.cx.arena().make<RecordingHook>(2, true);
    vm.thread->set_hook(vm.cx, failing);
    auto f = call_on_idle_thread(vm.cx, *vm.thread, Value::closure(c), std::nullopt, {});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().to_string(), "runtime error: out of budget\nVM backtrace:\n   0: test.gml:3");
    vm.thread->set_hook(vm.cx, nullptr);
}

TEST(Thread, CountingDispatchChargesTheEndingInstruction) {
    Vm vm;
    Closure* callee = vm.closure({"push_stack_frame\nreturn"});
    Closure* caller = vm.closure({"call false r0 r0\nreturn"});
    Thread& th = *vm.thread;
    th.frames.push_back(Frame::for_closure(caller, 0, 0, 0));
    th.registers.resize(256);
    th.registers[0] = Value::closure(callee);
    th.stack_frame_boundaries.push_back(0);
    uint32_t remaining = 1;
    DispatchOutcome out = dispatch<true>(vm.cx, th, th.frames.back(), remaining);
    EXPECT_EQ(out.kind, DispatchOutcome::Kind::CallClosure);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(th.frames.back().ip(), caller->prototype()->bytecode().offsets()[1]);
    remaining = 0;
    EXPECT_EQ(dispatch<true>(vm.cx, th, th.frames.back(), remaining).kind, DispatchOutcome::Kind::BudgetExhausted);
    th.clear();
}

namespace {

DebugHook* g_hook_to_install = nullptr;
Result<void, VmError> install_hook(Context& cx, Execution& ex) {
    ex.thread().set_hook(cx, g_hook_to_install);
    return {};
}

}  // namespace

// A closure called from the loop that pushes nothing on the `this` and heap stacks leaves its
// caller's `this` scope alone, whatever it does with scopes of its own and however it returns.
// The frame it runs in held a callee that was given the call's `this` just before, so stale
// bottoms in it would lie below the caller's scope.
TEST(Thread, CalleesWithoutThisOrHeapLeaveTheCallersScope) {
    const char* const kTrivial = "push_stack_frame\nreturn";
    struct Case {
        const char* name;
        const char* body;  // the callee, before its return
    };
    const Case cases[] = {
        {"replaces no this", "load_constant r0 c0\nset_this r0"},
        {"closes no scope", "close_this_scope"},
        {"leaves its own scope open", "open_this_scope\nload_constant r0 c0\nset_this r0"},
        {"opens and closes a scope", "open_this_scope\nload_constant r0 c0\nset_this r0\nclose_this_scope"},
        // From here on the hook sees every call: the callee's next call and its return go
        // through the run loop.
        {"returns through the run loop after a hook came",
         "get_magic r0 m{install}\npush_stack_frame\ncall false r0 r0\npop_stack_frame\n"
         "closure false r1 p0\npush_stack_frame\ncall false r1 r1\npop_stack_frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vm vm;
        const uint32_t lengths = vm.add_callback("record_lengths", record_lengths);
        const uint32_t install = vm.add_callback("install_hook", install_hook);
        auto* hook = vm.cx.arena().make<RecordingHook>(1000);
        gc::DynamicRoot<RecordingHook> hook_root = vm.cx.roots().stash(hook);
        g_hook_to_install = hook;
        std::string body = c.body;
        if (size_t at = body.find("{install}"); at != std::string::npos) body.replace(at, 9, std::to_string(install));
        TestFunction callee{body + "\npush_stack_frame\nreturn", {I(9)}, {{kTrivial}}};
        TestFunction caller{R"(
            closure false r0 p0
            load_constant r1 c0
            push_stack_frame
            call true r1 r0
            pop_stack_frame
            open_this_scope
            set_this r1
            closure false r2 p1
            push_stack_frame
            call false r2 r2
            pop_stack_frame
            this r3
            get_magic r4 m)" + std::to_string(lengths) + R"(
            push_stack_frame
            call false r4 r4
            pop_stack_frame
            close_this_scope
            this r5
            push_stack_frame
            stack_push_2 r3 r5
            return
        )", {I(7)}, {{kTrivial}, callee}};
        g_seen_this_length = g_seen_heap_length = 99;
        EXPECT_EQ(vm.run_display(caller, {}, I(5)), "7 5");
        EXPECT_EQ(g_seen_this_length, 2u);  // the host's `this` and the caller's scope
        EXPECT_EQ(g_seen_heap_length, 0u);
        EXPECT_TRUE(vm.thread->is_idle());
        vm.thread->set_hook(vm.cx, nullptr);
    }
}

TEST(Thread, IdleThreadMisuseStops) {
    Vm vm;
    vm.thread->stack.push_back(I(1));
    EXPECT_DEATH(call_on_idle_thread(*vm.thread, [](Thread&) {}), "assertion failed: thread.frames.is_empty\\(\\)");
    vm.thread->clear();
    EXPECT_DEATH(call_on_idle_thread(*vm.thread, [&](Thread& th) { call_on_idle_thread(th, [](Thread&) {}); }),
                 "thread locked");
    Closure* c = vm.closure({"push_stack_frame\nreturn"});
    vm.thread->frames.push_back(Frame{nullptr, Callback::from_fn(vm.cx, reenter)});
    EXPECT_DEATH(vm.thread->call_closure(vm.cx, c, 5), "slice bottom 5 is greater than vec len 0");
    vm.thread->clear();
}

TEST(Thread, HostCallWithThisAndArguments) {
    Vm vm;
    Closure* c = vm.closure({"this r0\nargument_count r1\npush_stack_frame\nstack_push_2 r0 r1\nreturn"});
    Value self = Value::object(Object::create(vm.cx));
    call_on_idle_thread(*vm.thread, [&](Thread& th) {
        th.stack.push_back(I(99));  // something the host already had on the stack
        Value args[] = {I(1), I(2), I(3)};
        ASSERT_TRUE(th.call_closure(vm.cx, c, self, args));
        ASSERT_EQ(th.stack.size(), 3u);
        EXPECT_EQ(th.stack[0].as_integer(), 99);
        EXPECT_TRUE(th.stack[1].identical(self));
        EXPECT_EQ(th.stack[2].as_integer(), 3);
        EXPECT_TRUE(th.this_stack.empty());
    });
}

namespace {

// A host whose user data and magic value run a script on the thread that is reading them, as a
// host method holding the game's thread might.
struct Reentrant {
    Thread* thread = nullptr;
    Closure* script = nullptr;
    std::string error;

    Result<Value, RuntimeError> run_script(Context& cx) {
        Value depth = Value::integer(3);
        auto r = thread->call_closure(cx, script, Value(), {&depth, 1});
        if (r) return Value::integer(1);
        error = error_display(r.error().error);
        return unexpected(r.error().error.runtime());
    }
};
Reentrant* g_reentrant = nullptr;

class ReentrantMethods final : public UserDataMethods {
public:
    Result<Value, RuntimeError> get_field(Context& cx, UserData&, String*) override {
        return g_reentrant->run_script(cx);
    }
};

class ReentrantMagic final : public Magic {
public:
    Result<Value, RuntimeError> get(Context& cx) override { return g_reentrant->run_script(cx); }
    Result<void, RuntimeError> set(Context&, const Value&) override { return {}; }
    bool read_only() const override { return false; }
};

}  // namespace

// The dispatch loop holds pointers into the thread while a user data method or a magic value
// runs; a script call on that thread from there is refused with an error the script can catch,
// and the thread is intact afterwards.
TEST(Thread, ScriptCallFromInsideAnInstructionIsRefused) {
    Vm vm;
    Reentrant host;
    host.thread = vm.thread;
    host.script = vm.closure({kDeep});  // would grow the register file
    auto script_root = vm.cx.roots().stash(host.script);
    g_reentrant = &host;
    Value ud = vm.pin(Value::user_data(UserData::create(vm.cx, 0, methods_singleton<ReentrantMethods>(vm.cx))));
    uint32_t magic = vm.magic->insert(vm.cx, intern_string(vm.cx, "reentrant"), vm.cx.arena().make<ReentrantMagic>()).position;

    TestFunction read_field{R"(
        load_constant r0 c0
        load_constant r1 c1
        get_field r2 r0 r1
        return
    )", {ud, vm.string("x")}};
    EXPECT_EQ(vm.run_error_line(read_field),
              "runtime error: cannot call a script on a thread while one of its instructions is running");
    EXPECT_EQ(host.error, "runtime error: cannot call a script on a thread while one of its instructions is running");

    host.error.clear();
    TestFunction read_magic{"get_magic r0 m" + std::to_string(magic) + "\nreturn"};
    EXPECT_EQ(vm.run_error_line(read_magic),
              "runtime error: cannot call a script on a thread while one of its instructions is running");
    EXPECT_FALSE(host.error.empty());
    EXPECT_FALSE(vm.thread->in_instruction());

    // Outside an instruction the same host call runs.
    call_on_idle_thread(*vm.thread, [&](Thread&) { EXPECT_TRUE(host.run_script(vm.cx)); });
    g_reentrant = nullptr;
}
