#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "anvil/vm/instructions/decoded_code.hpp"
#include "anvil/vm/thread/dispatch.hpp"
#include "anvil/vm/tests/vm_fixture.hpp"

using namespace anvil;
using namespace anvil::vm;
using namespace anvil::vm::test;

namespace {

// The display of a run's results, or its error with the backtrace (whose lines are the assembler
// lines of the failing instructions), on the plain loop or the decoded code.
std::string run_with(const TestFunction& f, const std::vector<Value>& args, bool plain) {
    Vm vm;
    vm.thread->set_plain_dispatch(plain);
    return vm.run_display(f, args);
}

struct Case {
    const char* name;
    TestFunction f;
    std::vector<Value> args;
    const char* expected;  // the plain loop's answer, up to the first line break
};

// Each fused sequence on its fast path, on every slow path (other kinds, the error of the second
// instruction), and entered in its middle by a jump. The decoded code must answer exactly as the
// plain loop, error positions included.
TEST(DecodedCode, FusedSequencesAnswerAsTheirInstructions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Value big = I(int64_t(1) << 40);  // no 32-bit immediate: not fused
    const std::string ops = R"(
        fixed_argument r0 c0
        load_constant r1 c1
        OP r2 r0 r1
        push_stack_frame
        stack_push_2 r1 r2
        return
    )";
    auto with_op = [&](const char* op, Value constant) {
        std::string code = ops;
        code.replace(code.find("OP"), 2, op);
        return TestFunction{code, {I(0), constant}};
    };
    const char* ordered_jump = R"(
        fixed_argument r0 c0
        load_constant r1 c1
        is_less r2 r0 r1
        jump_if false @no r2
        load_constant r3 c2
        push_stack_frame
        stack_push_3 r1 r2 r3
        return
        no:
        push_stack_frame
        stack_push_2 r1 r2
        return
    )";
    const char* const_jump = R"(
        fixed_argument r0 c0
        load_constant r1 c1
        jump_if_not_equal @no r0 r1
        push_stack_frame
        stack_push_2 r1 r1
        return
        no:
        push_stack_frame
        stack_push_1 r1
        return
    )";
    const char* compare_jump = R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        is_less_eq r2 r0 r1
        jump_if true @yes r2
        push_stack_frame
        stack_push_1 r2
        return
        yes:
        push_stack_frame
        stack_push_2 r2 r2
        return
    )";
    // Counts r0 up to 3 through `increment; jump`, entering the loop in the middle of the
    // constant's fused compare.
    const char* loop = R"(
        fixed_argument r0 c0
        load_constant r1 c1
        jump @test
        top:
        load_constant r1 c1
        test:
        jump_if_not_less @done r0 r1
        increment r0 r0
        jump @top
        done:
        push_stack_frame
        stack_push_1 r0
        return
    )";
    // Sets a heap variable and reads it back into the same register, then into another.
    const char* heap_reread = R"(
        fixed_argument r0 c0
        set_heap h0 r0
        get_heap r0 h0
        get_heap r1 h0
        push_stack_frame
        stack_push_2 r0 r1
        return
    )";
    // Jumps to the `get_heap` of a set-and-reread pair, past its `set_heap`.
    const char* heap_reread_entered = R"(
        fixed_argument r0 c0
        set_heap h0 r0
        load_constant r0 c1
        jump @read
        set_heap h0 r0
        read:
        get_heap r0 h0
        push_stack_frame
        stack_push_1 r0
        return
    )";
    std::vector<Case> cases = {
        {"heap set and reread", {heap_reread, {I(0)}, {}, {owned(0)}}, {I(5)}, "5 5"},
        {"static set and reread", {heap_reread, {I(0)}, {}, {static_var(I(1))}}, {Value::number(0.5)}, "0.5 0.5"},
        {"heap reread entered past its set", {heap_reread_entered, {I(0), I(9)}, {}, {owned(0)}}, {I(5)}, "5"},
        {"add integers", with_op("add", I(3)), {I(5)}, "3 8"},
        {"add to a float", with_op("add", I(3)), {Value::number(2.5)}, "3 5.5"},
        {"add to a string fails at the add", with_op("add", I(3)), {Value()}, "error: runtime error: bad binary op"},
        {"add wraps", with_op("add", I(1)), {I(std::numeric_limits<int64_t>::max())}, "1 -9223372036854775808"},
        {"sub", with_op("sub", I(-4)), {I(5)}, "-4 9"},
        {"mult", with_op("mult", I(3)), {I(-5)}, "3 -15"},
        {"rem of the least integer", with_op("rem", I(7)), {I(std::numeric_limits<int64_t>::min())}, "7 -1"},
        {"rem by 0 is not fused", with_op("rem", I(0)), {I(5)}, "error: runtime error:"},
        {"int_div by -1 is not fused", with_op("int_div", I(-1)), {I(std::numeric_limits<int64_t>::min())},
         "-1 -9223372036854775808"},
        {"int_div", with_op("int_div", I(2)), {I(-7)}, "2 -3"},
        {"a constant past 32 bits", with_op("add", big), {I(1)}, "1099511627776 1099511627777"},
        {"is_less", with_op("is_less", I(2)), {I(1)}, "2 true"},
        {"is_less_eq of a NaN", with_op("is_less_eq", I(2)), {Value::number(nan)}, "2 false"},
        {"ordered jump taken", {ordered_jump, {I(0), I(2), I(9)}}, {I(1)}, "2 true 9"},
        {"ordered jump not taken", {ordered_jump, {I(0), I(2), I(9)}}, {I(2)}, "2 false"},
        {"ordered jump on a float", {ordered_jump, {I(0), I(2), I(9)}}, {Value::number(1.5)}, "2 true 9"},
        {"ordered jump fails at is_less", {ordered_jump, {I(0), I(2), I(9)}}, {Value()}, "error: runtime error: bad"},
        {"constant jump equal", {const_jump, {I(0), I(4)}}, {I(4)}, "4 4"},
        {"constant jump not equal", {const_jump, {I(0), I(4)}}, {I(5)}, "4"},
        {"constant jump on an equal float", {const_jump, {I(0), I(4)}}, {Value::number(4.0)}, "4 4"},
        {"constant jump on undefined", {const_jump, {I(0), I(4)}}, {Value()}, "4"},
        {"compare jump taken", {compare_jump, {I(0), I(1)}}, {I(2), I(2)}, "true true"},
        {"compare jump not taken", {compare_jump, {I(0), I(1)}}, {I(3), I(2)}, "false"},
        {"compare jump on floats", {compare_jump, {I(0), I(1)}}, {Value::number(0.5), I(1)}, "true true"},
        {"compare jump fails", {compare_jump, {I(0), I(1)}}, {I(1), Value()}, "error: runtime error: bad"},
        {"loop entered mid-sequence", {loop, {I(0), I(3)}}, {I(0)}, "3"},
        {"loop on a float", {loop, {I(0), I(3)}}, {Value::number(0.5)}, "3.5"},
        {"loop compare fails", {loop, {I(0), I(3)}}, {Value()}, "error: runtime error: bad binary op"},
    };
    for (const Case& c : cases) {
        const std::string plain = run_with(c.f, c.args, true);
        EXPECT_EQ(plain.substr(0, std::string(c.expected).size()), c.expected) << c.name << ": " << plain;
        EXPECT_EQ(run_with(c.f, c.args, false), plain) << c.name;
    }
}

// Calls through the fused call: a callee that reads its arguments only in a leading run of
// `fixed_argument` gets them in its registers (missing ones undefined, extra ones dropped); one
// that reads them otherwise, a bound or passed `this`, a callback and the ways a caller takes the
// result all answer as the plain loop.
TEST(DecodedCode, FusedCallsAnswerAsTheirInstructions) {
    const TestFunction two_parameters{R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        push_stack_frame
        stack_push_2 r0 r1
        return
    )", {I(0), I(1)}};
    // Takes argument 0 into register 1 and argument 1 into register 0.
    const TestFunction swapped_parameters{R"(
        fixed_argument r1 c0
        fixed_argument r0 c1
        push_stack_frame
        stack_push_2 r0 r1
        return
    )", {I(0), I(1)}};
    const TestFunction counts_arguments{R"(
        fixed_argument r0 c0
        argument_count r1
        push_stack_frame
        stack_push_2 r0 r1
        return
    )", {I(0)}};
    const TestFunction returns_this{R"(
        this r0
        push_stack_frame
        stack_push_1 r0
        return
    )"};
    // Keeps its argument in an own heap slot: the call extends the heap stack and the return
    // cuts it, call after call.
    const TestFunction keeps_in_heap{R"(
        fixed_argument r0 c0
        set_heap h0 r0
        get_heap r1 h0
        push_stack_frame
        stack_push_1 r1
        return
    )", {I(0)}, {}, {owned(0)}};
    auto caller = [](const char* pushes, const TestFunction& callee, const char* take) {
        std::string code = std::string(R"(
            closure false r0 p0
            load_constant r1 c0
            load_constant r2 c1
            load_constant r3 c2
        )") + pushes + "\ncall false r0 r0\n" + take;
        return TestFunction{code, {I(10), I(20), I(30), I(0), I(1)}, {callee}};
    };
    const char* take_all = R"(
        stack_get_const r4 c3
        stack_get_const r5 c4
        pop_stack_frame
        push_stack_frame
        stack_push_2 r4 r5
        return
    )";
    const char* take_first = R"(
        stack_get_const r4 c3
        pop_stack_frame
        push_stack_frame
        stack_push_1 r4
        return
    )";
    const char* take_second = R"(
        stack_get_const r4 c4
        pop_stack_frame
        push_stack_frame
        stack_push_1 r4
        return
    )";
    const char* take_none = R"(
        pop_stack_frame
        push_stack_frame
        stack_push_1 r1
        return
    )";
    const TestFunction calls_with_this{R"(
        closure false r0 p0
        load_constant r1 c0
        push_stack_frame
        call true r1 r0
        stack_get_const r3 c1
        pop_stack_frame
        push_stack_frame
        stack_push_1 r3
        return
    )", {I(7), I(0)}, {returns_this}};
    const TestFunction this_and_argument{R"(
        fixed_argument r0 c0
        this r1
        push_stack_frame
        stack_push_2 r1 r0
        return
    )", {I(0)}};
    const TestFunction calls_with_this_and_argument{R"(
        closure false r0 p0
        load_constant r1 c0
        load_constant r2 c2
        push_stack_frame
        stack_push_1 r2
        call true r1 r0
        stack_get_const r3 c1
        stack_get_const r4 c3
        pop_stack_frame
        push_stack_frame
        stack_push_2 r3 r4
        return
    )", {I(7), I(0), I(3), I(1)}, {this_and_argument}};
    std::vector<Case> cases = {
        {"no arguments", caller("push_stack_frame", two_parameters, take_all), {}, "undefined undefined"},
        {"one argument", caller("push_stack_frame\nstack_push_1 r1", two_parameters, take_all), {}, "10 undefined"},
        {"two arguments", caller("push_stack_frame\nstack_push_2 r1 r2", two_parameters, take_all), {}, "10 20"},
        {"an extra argument", caller("push_stack_frame\nstack_push_3 r1 r2 r3", two_parameters, take_all), {},
         "10 20"},
        {"arguments in two pushes", caller("push_stack_frame\nstack_push_1 r1\nstack_push_1 r2", two_parameters, take_all),
         {}, "10 20"},
        {"a callee counting its arguments", caller("push_stack_frame\nstack_push_3 r1 r2 r3", counts_arguments, take_all),
         {}, "10 3"},
        {"taking the second result", caller("push_stack_frame\nstack_push_2 r1 r2", two_parameters, take_second), {},
         "20"},
        {"taking no result", caller("push_stack_frame\nstack_push_2 r1 r2", two_parameters, take_none), {}, "10"},
        {"parameters in other registers", caller("push_stack_frame\nstack_push_2 r1 r2", swapped_parameters, take_all),
         {}, "20 10"},
        {"one argument for parameters in other registers",
         caller("push_stack_frame\nstack_push_1 r1", swapped_parameters, take_all), {}, "undefined 10"},
        {"a passed this", calls_with_this, {}, "7"},
        {"a passed this and an argument", calls_with_this_and_argument, {}, "7 3"},
        {"a callee with own heap slots", caller("push_stack_frame\nstack_push_1 r2", keeps_in_heap, take_first), {},
         "20"},
    };
    for (const Case& c : cases) {
        const std::string plain = run_with(c.f, c.args, true);
        EXPECT_EQ(plain, c.expected) << c.name;
        EXPECT_EQ(run_with(c.f, c.args, false), plain) << c.name;
    }
}

// A magic read through `get` (it has no constant), failing while `fails` is set.
class ReadMagic final : public Magic {
public:
    Result<Value, RuntimeError> get(Context&) override {
        if (fails) return unexpected(RuntimeError(MagicReadOnly{}));
        return Value::integer(7);
    }
    Result<void, RuntimeError> set(Context&, const Value&) override { return {}; }
    bool read_only() const override { return true; }
    bool fails = false;
};

// `get_magic` reads its position's slot in the set: code decoded before a name took over a
// position, before a position was truncated and given to another name, or in a copied set reads
// what the set holds when it runs, and a magic without a constant is asked each time, its error at
// the instruction, exactly as the plain loop reads through the set.
TEST(DecodedCode, MagicReadsFollowTheSet) {
    Vm vm;
    auto name = [&](std::string_view n) { return intern_string(vm.cx, n); };
    auto constant = [&](int64_t v) { return MagicConstant::create(vm.cx, I(v)); };
    const uint32_t kept = vm.magic->insert(vm.cx, name("kept"), constant(1)).position;
    ReadMagic* asked = vm.cx.arena().make<ReadMagic>();
    const uint32_t read = vm.magic->insert(vm.cx, name("read"), asked).position;
    const uint32_t late = vm.magic->insert(vm.cx, name("late"), constant(3)).position;
    auto reader = [&](uint32_t position) {
        return TestFunction{"load_constant r1 c0\nget_magic r0 m" + std::to_string(position) +
                                "\nload_constant r1 c0\npush_stack_frame\nstack_push_1 r0\nreturn",
                            {I(0)}};
    };
    // Built (and decoded) once, before the set changes.
    Closure* reads_kept = vm.closure(reader(kept));
    Closure* reads_read = vm.closure(reader(read));
    Closure* reads_late = vm.closure(reader(late));
    auto roots = std::vector{vm.cx.roots().stash(reads_kept), vm.cx.roots().stash(reads_read),
                             vm.cx.roots().stash(reads_late)};
    EXPECT_EQ(reads_kept->prototype()->decoded().kind(1), StepKind::GetMagicSlot);
    // The answer of each loop in turn, plain first.
    auto both = [&](Closure* c) {
        std::string out[2];
        for (int decoded = 0; decoded < 2; ++decoded) {
            vm.thread->set_plain_dispatch(decoded == 0);
            auto r = call_on_idle_thread(vm.cx, *vm.thread, Value::closure(c), std::nullopt, {});
            out[decoded] = r ? (*r)[0].display() : "error: " + r.error().to_string();
        }
        EXPECT_EQ(out[1], out[0]);
        return out[1];
    };
    EXPECT_EQ(both(reads_kept), "1");
    vm.magic->insert(vm.cx, name("kept"), constant(2));  // the name takes a new magic in place
    EXPECT_EQ(both(reads_kept), "2");
    ASSERT_TRUE(vm.magic->replace(vm.cx, kept, constant(4)));
    EXPECT_EQ(both(reads_kept), "4");

    EXPECT_EQ(both(reads_read), "7");
    asked->fails = true;
    const std::string error = both(reads_read);
    EXPECT_EQ(error.substr(0, 52), "error: runtime error: cannot write to a read only ma") << error;
    asked->fails = false;

    vm.magic->truncate(late);  // a failed compile's names go; the next name takes the position
    EXPECT_EQ(vm.magic->insert(vm.cx, name("other"), constant(5)).position, late);
    EXPECT_EQ(both(reads_late), "5");

    // A copy has slots of its own: a change to the original leaves code of the copy unchanged.
    MagicSet* copy = MagicSet::copy_of(vm.cx, *vm.magic);
    auto copy_root = vm.cx.roots().stash(copy);
    Closure* reads_copy = build_closure(vm.cx, reader(kept), copy);
    auto copy_closure_root = vm.cx.roots().stash(reads_copy);
    vm.magic->insert(vm.cx, name("kept"), constant(6));
    EXPECT_EQ(both(reads_copy), "4");
    EXPECT_EQ(both(reads_kept), "6");
}

// Step i is instruction i: the fused heads sit on the first instruction of their sequence, the
// other instructions keep their own steps, and a jump's displacement leads to its target's step.
TEST(DecodedCode, StepsFollowTheInstructions) {
    Vm vm;
    Prototype* p = build(vm.cx, {R"(
        fixed_argument r0 c0
        top:
        load_constant r1 c1
        rem r2 r0 r1
        is_less r3 r2 r1
        jump_if true @top r3
        push_stack_frame
        stack_push_1 r2
        call false r0 r0
        stack_get_const r4 c0
        pop_stack_frame
        push_stack_frame
        stack_push_1 r4
        return
    )", {I(0), I(7)}});
    const DecodedCode& d = p->decoded();
    const std::vector<StepKind> expected = {
        StepKind::FixedArgument, StepKind::ConstRem,   StepKind::Rem,          StepKind::IsLessJump,
        StepKind::JumpIf,        StepKind::PushCall,   StepKind::StackPush1,   StepKind::Call,
        StepKind::TakeResult,    StepKind::PopStackFrame, StepKind::ReturnOne, StepKind::StackPush1,
        StepKind::Return,
    };
    ASSERT_EQ(d.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.kind(i), expected[i]) << i;
        EXPECT_EQ(d.steps()[i].handler, step_handlers()[size_t(expected[i])]) << i;
    }
    int32_t displacement;
    std::memcpy(&displacement, &d.steps()[4].ops[1], 4);
    EXPECT_EQ(displacement, -3);  // from `jump_if` back to `load_constant`
    EXPECT_EQ(d.argument_prefix(), 1);
}

// A heap variable set and read back into its register is one step; a call step carries the
// callee's register and `this` operands; code taking argument k into register k is marked so.
TEST(DecodedCode, StepsCarryWhatTheirSequencesNeed) {
    Vm vm;
    Prototype* p = build(vm.cx, {R"(
        fixed_argument r0 c0
        fixed_argument r1 c1
        set_heap h0 r0
        get_heap r0 h0
        set_heap h0 r1
        get_heap r2 h0
        push_stack_frame
        stack_push_2 r0 r1
        call true r3 r4
        pop_stack_frame
        push_stack_frame
        return
    )", {I(0), I(1)}, {}, {owned(0)}});
    const DecodedCode& d = p->decoded();
    EXPECT_EQ(d.kind(2), StepKind::SetHeapGet);
    EXPECT_EQ(d.kind(4), StepKind::SetHeap);  // read into another register
    ASSERT_EQ(d.kind(6), StepKind::PushCall);
    const uint8_t* ops = d.steps()[6].ops;
    EXPECT_EQ((std::vector<int>{ops[0], ops[1], ops[2], ops[3]}), (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(d.argument_prefix(), 2);
    EXPECT_TRUE(d.arguments_in_place());

    Prototype* swapped = build(vm.cx, {"fixed_argument r1 c0\nfixed_argument r0 c1\nreturn", {I(0), I(1)}});
    EXPECT_EQ(swapped->decoded().argument_prefix(), 2);
    EXPECT_FALSE(swapped->decoded().arguments_in_place());
}

}  // namespace
