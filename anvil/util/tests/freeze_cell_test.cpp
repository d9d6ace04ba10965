/*
 * Tests FreezeCell, which lends a reference to a value only while a freeze call runs. Inside it,
 * with gives shared borrows and with_mut an exclusive one; borrow_count is positive for shared
 * borrows and -1 for the exclusive one, and outside a loan both borrows fail as Expired. A nested
 * freeze restores the outer loan. Freezing while a borrow is live, or keeping a borrow past its
 * loan, ends the process.
 */
#include <gtest/gtest.h>

#include <optional>

#include "anvil/util/freeze_cell.hpp"

using anvil::util::FreezeAccessError;
using anvil::util::FreezeCell;

namespace {

struct Counter {
    int value = 0;
};

}  // namespace

TEST(FreezeCell, BorrowsOnlyWhileLent) {
    FreezeCell<Counter> cell;
    Counter c{7};
    // Before any freeze both kinds of borrow fail with Expired.
    EXPECT_EQ(cell.with().error(), FreezeAccessError::Expired);
    EXPECT_EQ(cell.with_mut().error(), FreezeAccessError::Expired);
    int seen = cell.freeze(c, [&] {
        cell.with_mut().value()->value += 1;
        return cell.with().value()->value;
    });
    EXPECT_EQ(seen, 8);
    // The change made through with_mut is visible in c after freeze returns, and the callback's
    // result is what freeze returns.
    EXPECT_EQ(c.value, 8);
    EXPECT_FALSE(cell.is_lent());
    EXPECT_EQ(cell.borrow_count(), 0);
}

TEST(FreezeCell, SharedBorrowsNestAndExcludeExclusiveOnes) {
    FreezeCell<Counter> cell;
    Counter c{1};
    cell.freeze(c, [&] {
        auto a = cell.with();
        auto b = cell.with();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(cell.borrow_count(), 2);
        EXPECT_EQ(&a->get(), &b->get());
        // While two shared borrows are live, an exclusive borrow fails with BadBorrow.
        EXPECT_EQ(cell.with_mut().error(), FreezeAccessError::BadBorrow);
    });
    EXPECT_EQ(cell.borrow_count(), 0);
    cell.freeze(c, [&] {
        auto m = cell.with_mut();
        ASSERT_TRUE(m);
        EXPECT_EQ(cell.borrow_count(), -1);
        EXPECT_EQ(cell.with().error(), FreezeAccessError::BadBorrow);
        EXPECT_EQ(cell.with_mut().error(), FreezeAccessError::BadBorrow);
    });
    // A failed borrow leaves the count as it was.
    cell.freeze(c, [&] {
        { auto m = cell.with_mut(); }
        // The exclusive borrow dropped at the end of its block brings the count back to 0, so a
        // new with_mut succeeds.
        EXPECT_EQ(cell.borrow_count(), 0);
        EXPECT_TRUE(cell.with_mut());
    });
}

TEST(FreezeCell, AnInnerLoanRestoresTheOuterOne) {
    FreezeCell<Counter> cell;
    Counter outer{1}, inner{2};
    cell.freeze(outer, [&] {
        EXPECT_EQ(cell.with().value()->value, 1);
        cell.freeze(inner, [&] { EXPECT_EQ(cell.with().value()->value, 2); });
        EXPECT_EQ(cell.with().value()->value, 1);
    });
    EXPECT_FALSE(cell.is_lent());
}

TEST(FreezeCellDeathTest, LendingWhileBorrowedStops) {
    FreezeCell<Counter> cell;
    Counter a, b;
    EXPECT_DEATH(cell.freeze(a,
                             [&] {
                                 auto r = cell.with();
                                 // Lending again while the shared borrow r is live dies with the
                                 // message below.
                                 cell.freeze(b, [] {});
                             }),
                 "`FreezeCell::freeze` cannot be called inside `FreezeCell::with\\[_mut\\]`");
}

TEST(FreezeCellDeathTest, ABorrowOutlivingItsLoanAborts) {
    FreezeCell<Counter> cell;
    Counter a;
    // kept still holds the exclusive borrow when freeze returns, and that aborts the process.
    EXPECT_DEATH(
        {
            std::optional<decltype(cell.with_mut())> kept;
            cell.freeze(a, [&] { kept.emplace(cell.with_mut()); });
        },
        "freeze lock held during guard drop, aborting!");
}
