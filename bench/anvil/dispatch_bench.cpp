// The dispatch loop: time per instruction on an integer loop, per closure call and return, and per
// native callback call; builtin calls as scripts make them (0 and 3 arguments, one result); values
// copied right after an operator wrote them (into a register, a captured variable, a field).

#include <benchmark/benchmark.h>

#include <string>

#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/tests/assembler.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace dispatch_bench {

using namespace anvil;
using namespace anvil::vm;
using namespace anvil::vm::test;

constexpr int64_t kIterations = 100000;

Result<void, VmError> nothing(Context&, Execution& ex) {
    ex.clear();
    return {};
}

Result<void, VmError> zero(Context&, Execution& ex) {
    ex.set_result(Value::integer(0));
    return {};
}

Result<void, VmError> sum3(Context&, Execution& ex) {
    ex.set_result(Value::integer(ex.arg(0).as_integer() + ex.arg(1).as_integer() + ex.arg(2).as_integer()));
    return {};
}

// A heap with a thread, the core magic set plus `nothing`, and one program run repeatedly. `setup`
// runs once before the loop; the program has the heap variables `heap_vars`.
struct Bench {
    explicit Bench(const std::string& body, const TestFunction& callee = {"push_stack_frame\nreturn"},
                   const std::string& setup = "", const std::vector<PrototypeSource::HeapVar>& heap_vars = {}) {
        Context& cx = interp.context();
        interp.arena().set_stress(false);
        thread = Thread::create(cx);
        thread_root = cx.roots().stash(thread);
        MagicSet* magic = MagicSet::core(cx);
        magic->add_constant(cx, intern_string(cx, "nothing"), Value::callback(Callback::from_fn(cx, nothing))).value();
        magic->add_constant(cx, intern_string(cx, "zero"), Value::callback(Callback::from_fn(cx, zero))).value();
        magic->add_constant(cx, intern_string(cx, "sum3"), Value::callback(Callback::from_fn(cx, sum3))).value();
        // r0 counts to r2; r3 holds the callee, r4 the callback; the body runs once per count.
        // c2 is the string "x".
        TestFunction program{R"(
            load_constant r0 c0
            load_constant r1 c0
            load_constant r2 c1
            closure false r3 p0
            get_magic r4 m7
        )" + setup + R"(
          top:
        )" + body + R"(
            increment r0 r0
            jump_if_less @top r0 r2
            push_stack_frame
            stack_push_1 r1
            return
        )", {Value::integer(0), Value::integer(kIterations), Value::new_string(cx, "x")}, {callee}, heap_vars};
        closure = build_closure(cx, program, magic);
        closure_root = cx.roots().stash(closure);
    }

    void run_once(benchmark::State& state) {
        Context& cx = interp.context();
        call_on_idle_thread(*thread, [&](Thread& th) {
            if (!th.call_closure(cx, closure, 0)) state.SkipWithError("script failed");
        });
        interp.collect_step();
    }

    Interpreter interp;
    Thread* thread;
    gc::DynamicRoot<Thread> thread_root;
    Closure* closure;
    gc::DynamicRoot<Closure> closure_root;
};

// Runs the program with `body` in its loop and reports the time per `per_count` units per count.
void measure(benchmark::State& state, const std::string& body, double per_count, const char* unit,
             const TestFunction& callee = {"push_stack_frame\nreturn"}, const std::string& setup = "",
             const std::vector<PrototypeSource::HeapVar>& heap_vars = {}) {
    Bench b(body, callee, setup, heap_vars);
    for (auto _ : state) b.run_once(state);
    state.counters[unit] = benchmark::Counter(double(state.iterations()) * kIterations * per_count,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Three instructions per count: add, increment, jump_if_less.
void BM_IntegerLoop(benchmark::State& state) { measure(state, "add r1 r1 r0", 3, "s/instruction"); }
BENCHMARK(BM_IntegerLoop)->Unit(benchmark::kMillisecond);

// An operator's result copied on at once (an assignment, a pushed sum): four instructions per count.
void BM_ResultCopied(benchmark::State& state) { measure(state, "add r1 r1 r0\ncopy r5 r1", 4, "s/instruction"); }
BENCHMARK(BM_ResultCopied)->Unit(benchmark::kMillisecond);

// A captured variable updated as `total += i` does it: read from its cell, add, written back.
void BM_CapturedVariableUpdate(benchmark::State& state) {
    measure(state, "get_heap r5 h0\nadd r5 r5 r0\nset_heap h0 r5", 5, "s/instruction",
            {"push_stack_frame\nreturn", {}, {}, {up_value(0)}}, "set_heap h0 r1", {owned(0)});
}
BENCHMARK(BM_CapturedVariableUpdate)->Unit(benchmark::kMillisecond);

// A struct field updated as `p.x += i` does it: read, add, written back.
void BM_FieldUpdate(benchmark::State& state) {
    measure(state, "get_field_const r5 r7 c2\nadd r5 r5 r0\nset_field_const r7 c2 r5", 5, "s/instruction",
            {"push_stack_frame\nreturn"}, "new_object r7\nset_field_const r7 c2 r1");
}
BENCHMARK(BM_FieldUpdate)->Unit(benchmark::kMillisecond);

// Float arithmetic on mixed operands: five instructions per count.
void BM_MixedLoop(benchmark::State& state) {
    measure(state, "div r5 r0 r2\nadd r6 r5 r1\nmult r6 r6 r5", 5, "s/instruction");
}
BENCHMARK(BM_MixedLoop)->Unit(benchmark::kMillisecond);

// Float compares deciding a branch (`if (t < 0.5)` over a float t): div, jump_if_less, half the
// time increment, and the loop's increment and jump_if_less, 4.5 instructions per count.
void BM_FloatCompareJump(benchmark::State& state) {
    measure(state, "div r5 r0 r2\njump_if_less @low r5 r9\nincrement r1 r1\nlow:", 4.5, "s/instruction",
            {"push_stack_frame\nreturn"}, "load_constant r9 c1\nadd r9 r9 r9\ndiv r9 r2 r9");
}
BENCHMARK(BM_FloatCompareJump)->Unit(benchmark::kMillisecond);

// A closure call and return with one argument and one result, the caller's stack frame included.
void BM_ClosureCall(benchmark::State& state) {
    measure(state, "push_stack_frame\nstack_push_1 r0\ncall false r3 r3\npop_stack_frame", 1, "s/call",
            {"fixed_argument r0 c0\npush_stack_frame\nstack_push_1 r0\nreturn", {Value::integer(0)}});
}
BENCHMARK(BM_ClosureCall)->Unit(benchmark::kMillisecond);

// A native callback call with one argument.
void BM_CallbackCall(benchmark::State& state) {
    measure(state, "push_stack_frame\nstack_push_1 r0\ncall false r4 r4\npop_stack_frame", 1, "s/call");
}
BENCHMARK(BM_CallbackCall)->Unit(benchmark::kMillisecond);

// A builtin as a script calls it: looked up, called without arguments, its result read.
void BM_BuiltinCall0(benchmark::State& state) {
    measure(state, "get_magic r5 m8\npush_stack_frame\ncall false r5 r5\nstack_get_const r6 c0\npop_stack_frame", 1,
            "s/call");
}
BENCHMARK(BM_BuiltinCall0)->Unit(benchmark::kMillisecond);

// The same with three arguments.
void BM_BuiltinCall3(benchmark::State& state) {
    measure(state,
            "get_magic r5 m9\npush_stack_frame\nstack_push_3 r0 r1 r0\ncall false r5 r5\nstack_get_const r6 c0\n"
            "pop_stack_frame",
            1, "s/call");
}
BENCHMARK(BM_BuiltinCall3)->Unit(benchmark::kMillisecond);

}  // namespace dispatch_bench
