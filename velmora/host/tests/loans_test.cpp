/*
 * Tests loans, where host state is lent to a vm context only while a callback runs, and code
 * inside borrows it shared or exclusively. Each lent type has a `FreezeCell` kept as a singleton
 * in the context's registry. The tests cover that cell's identity across threads and rebuilt
 * heaps, nested borrows and loans, and draw-state failures returned as errors. They also check
 * that other misuse stops the process with a message naming the type.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "anvil/vm/context.hpp"
#include "velmora/host/loans.hpp"

using namespace velmora::host;

// Small records stand in for the host's state, under the names it goes by.
namespace {
// `frame` and `ticks` carry distinct values, so the checks can tell which lent object a borrow
// reached.
struct TestWorld {
    int frame = 0;
};
struct TestEngine {
    int ticks = 0;
};
struct TestCallbackState {};
struct TestDrawState {
    int draws = 0;
};
}  // namespace

// These names appear in the stop messages for failed access, for example "failed to get immutable
// access to World".
template <>
struct velmora::host::LoanName<TestWorld> {
    static constexpr std::string_view value = "World";
};
template <>
struct velmora::host::LoanName<TestEngine> {
    static constexpr std::string_view value = "Engine";
};
template <>
struct velmora::host::LoanName<TestCallbackState> {
    static constexpr std::string_view value = "CallbackState";
};

namespace {

// Each test gets a fresh interpreter. `cx` must be declared after `interp` because members are
// initialised in declaration order.
class Singletons : public ::testing::Test {
protected:
    vm::Interpreter interp;
    vm::Context& cx = interp.context();
};

using SingletonsDeathTest = Singletons;

TEST_F(Singletons, TheCellIsMadeOnceAndEmpty) {
    FreezeCell<TestWorld>& cell = loan_cell<TestWorld>(cx);
    // A second lookup returns the same cell, so the cell is created once per context and type.
    EXPECT_EQ(&cell, &loan_cell<TestWorld>(cx));
    EXPECT_FALSE(cell.is_lent());
    EXPECT_EQ(cell.borrow_count(), 0);
    // Each lent type has a cell of its own.
    EXPECT_NE(static_cast<void*>(&loan_cell<TestEngine>(cx)), static_cast<void*>(&cell));
}

// The cell a thread found is kept for the next borrows, but never past its heap: a heap made
// after another was dropped (its context often at the same address) gets its own empty cell, in
// the thread that dropped the old heap and in any other that had found the old cell.
TEST(SingletonsAcrossHeaps, ACellIsNeverTakenFromADroppedHeap) {
    // Holding the interpreter in an optional lets the heap be dropped and rebuilt in place between
    // rounds.
    std::optional<vm::Interpreter> heap;
    heap.emplace();
    TestWorld first{1};
    FreezeCell<TestWorld>* other_thread_cell = nullptr;
    lend(heap->context(), first, [&] {
        EXPECT_EQ(borrow<TestWorld>(heap->context())->frame, 1);
        // Another thread looking up the cell while it is lent gets the same cell, which is checked
        // once the loan ends.
        std::thread([&] { other_thread_cell = &loan_cell<TestWorld>(heap->context()); }).join();
    });
    EXPECT_EQ(other_thread_cell, &loan_cell<TestWorld>(heap->context()));
    for (int round = 0; round < 3; ++round) {
        heap.reset();
        heap.emplace();
        vm::Context& cx = heap->context();
        FreezeCell<TestWorld>& cell = loan_cell<TestWorld>(cx);
        // The cell must be the one the new context's registry holds, not one remembered from the
        // dropped heap.
        EXPECT_EQ(&cell, &cx.registry().singleton<Loan<TestWorld>>(cx).cell);
        EXPECT_FALSE(cell.is_lent());
        FreezeCell<TestWorld>* seen = nullptr;
        std::thread([&] { seen = &loan_cell<TestWorld>(cx); }).join();
        EXPECT_EQ(seen, &cell);
        TestWorld next{round + 2};
        lend(cx, next, [&] { EXPECT_EQ(borrow<TestWorld>(cx)->frame, round + 2); });
    }
}

TEST_F(Singletons, BorrowsSeeWhatIsLentAndNestWhenShared) {
    TestWorld world{3};
    TestEngine engine{5};
    lend(cx, engine, [&] {
        lend(cx, world, [&] {
            // Two shared borrows coexist, so the count reads 2 and the frames sum to 3 + 3 = 6.
            auto outer = borrow<TestWorld>(cx);
            auto inner = borrow<TestWorld>(cx);
            EXPECT_EQ(outer->frame + inner->frame, 6);
            EXPECT_EQ(loan_cell<TestWorld>(cx).borrow_count(), 2);
        });
        // The engine is still lent after the inner loan returns, and the exclusive borrow writes
        // through to the caller's object, so 5 + 1 = 6.
        borrow_mut<TestEngine>(cx)->ticks += 1;
    });
    EXPECT_EQ(engine.ticks, 6);
    EXPECT_FALSE(loan_cell<TestWorld>(cx).is_lent());
    EXPECT_FALSE(loan_cell<TestEngine>(cx).is_lent());
}

TEST_F(Singletons, AnInnerLoanGivesTheOuterOneBack) {
    TestWorld outer{1}, inner{2};
    lend(cx, outer, [&] {
        // The inner loan shadows the outer one only while it runs, and afterwards borrows see
        // frame 1 again.
        lend(cx, inner, [&] { EXPECT_EQ(borrow<TestWorld>(cx)->frame, 2); });
        EXPECT_EQ(borrow<TestWorld>(cx)->frame, 1);
    });
}

TEST_F(Singletons, TheDrawStateIsAnErrorForScriptsWhenNotLent) {
    TestDrawState draw;
    // Outside a loan the draw state comes back as an error carrying the `DrawStateUnavailable`
    // message, not as a stop.
    auto outside = borrow_draw_state<TestDrawState>(cx);
    ASSERT_FALSE(outside);
    EXPECT_EQ(message_text(outside.error()),
              "`DrawState` was not available -- it is only available in draw events");
    lend(cx, draw, [&] {
        {
            // Shared readers coexist, but an exclusive borrow is refused while one lives. The
            // inner block ends the readers before the writer is taken.
            auto reader = borrow_draw_state_shared<TestDrawState>(cx);
            ASSERT_TRUE(reader);
            EXPECT_TRUE(borrow_draw_state_shared<TestDrawState>(cx));
            EXPECT_FALSE(borrow_draw_state<TestDrawState>(cx));
        }
        auto writer = borrow_draw_state<TestDrawState>(cx);
        ASSERT_TRUE(writer);
        (*writer)->draws += 1;
        // While the writer is held, both kinds of borrow fail.
        EXPECT_FALSE(borrow_draw_state<TestDrawState>(cx));
        EXPECT_FALSE(borrow_draw_state_shared<TestDrawState>(cx));
    });
    EXPECT_EQ(draw.draws, 1);
}

TEST_F(SingletonsDeathTest, MisusedLoansStopWithTheirTexts) {
    TestWorld world;
    // With nothing lent, every borrow stops with Expired, whichever type it names.
    EXPECT_DEATH(borrow<TestWorld>(cx), "failed to get immutable access to World: Expired");
    EXPECT_DEATH(borrow_mut<TestWorld>(cx), "failed to get mutable access to World: Expired");
    EXPECT_DEATH(borrow<TestEngine>(cx), "failed to get immutable access to Engine: Expired");
    EXPECT_DEATH(borrow_mut<TestCallbackState>(cx), "failed to get mutable access to CallbackState: Expired");
    EXPECT_DEATH(lend(cx, world,
                      [&] {
                          auto shared = borrow<TestWorld>(cx);
                          borrow_mut<TestWorld>(cx);
                      }),
                 "failed to get mutable access to World: BadBorrow");
    EXPECT_DEATH(lend(cx, world,
                      [&] {
                          auto exclusive = borrow_mut<TestWorld>(cx);
                          borrow<TestWorld>(cx);
                      }),
                 "failed to get immutable access to World: BadBorrow");
    // Lending again while a borrow is held stops the process. The square brackets are escaped
    // because the expected text is a regular expression.
    EXPECT_DEATH(lend(cx, world,
                      [&] {
                          auto held = borrow<TestWorld>(cx);
                          lend(cx, world, [] {});
                      }),
                 "`FreezeCell::freeze` cannot be called inside `FreezeCell::with\\[_mut\\]`");
}

}  // namespace
