// Once warmed up, the dispatch loop, closure calls and native callback calls allocate nothing.
// This binary replaces the global allocation functions to count.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "anvil/vm/tests/vm_fixture.hpp"

namespace {
// Counts every call of the replaced operator new. Relaxed order is enough because the test reads
// only the total, and only before and after the measured call.
std::atomic<uint64_t> g_allocations{0};
}

// Each global new is counted before it reaches malloc. A zero-byte request becomes one byte so
// that it still returns a distinct non-null pointer, as operator new must.
void* operator new(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both delete forms free with std::free to match the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace anvil;
using namespace anvil::vm;
using namespace anvil::vm::test;

namespace {

// Clears the execution and returns at once, so the callback call in the loop yields no results and
// allocates nothing itself.
Result<void, VmError> nothing(Context&, Execution& ex) {
    ex.clear();
    return {};
}

}  // namespace

TEST(NoAllocation, LoopsAndCallsAfterWarmUp) {
    Vm vm;
    uint32_t cb = vm.add_callback("nothing", nothing);
    TestFunction callee{"push_stack_frame\nreturn"};
    TestFunction program{R"(
        load_constant r0 c0
        load_constant r1 c0
        load_constant r2 c1
        fixed_argument r3 c0
        get_magic r4 m)" + std::to_string(cb) + R"(
      top:
        add r1 r1 r0
        push_stack_frame
        stack_push_2 r0 r1
        call false r3 r3
        pop_stack_frame
        push_stack_frame
        stack_push_1 r0
        call false r4 r4
        pop_stack_frame
        increment r0 r0
        jump_if_less @top r0 r2
        push_stack_frame
        stack_push_1 r1
        return
    )", {Value::integer(0), Value::integer(1000)}};
    Closure* c = vm.closure(program);
    Value f = Value::closure(vm.closure(callee));
    call_on_idle_thread(*vm.thread, [&](Thread& th) {
        th.stack.push_back(f);
        // The first run grows the thread's vectors to their working sizes and replaces the
        // argument with the program's result.
        ASSERT_TRUE(th.call_closure(vm.cx, c, 0));  // warm-up: the vectors reach their sizes
        // Puts the callee closure back as the only value on the stack, because the program reads
        // it as argument 0 through fixed_argument r3 c0.
        th.stack.assign(1, f);
        uint64_t before = g_allocations.load();
        ASSERT_TRUE(th.call_closure(vm.cx, c, 0));
        EXPECT_EQ(g_allocations.load() - before, 0u);
        // The loop adds r0 = 0 through 999 into r1, so the sum is 999 * 1000 / 2 = 499500,
        // returned into stack[0].
        EXPECT_EQ(th.stack[0].as_integer(), 499500);
    });
}
