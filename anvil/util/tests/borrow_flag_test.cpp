// Borrow flags: shared borrows stack, an exclusive borrow excludes everything, conflicts stop.

#include <gtest/gtest.h>

#include "anvil/util/borrow_flag.hpp"

using namespace anvil;

TEST(BorrowFlag, SharedBorrowsStackAndRelease) {
    BorrowFlag flag;
    {
        SharedBorrow a(flag);
        SharedBorrow b(flag);
        EXPECT_FALSE(flag.is_free());
        EXPECT_FALSE(flag.is_exclusive());
        // Reading is allowed while only shared borrows are held.
        flag.check_readable();
    }
    // Leaving the scope released both shared borrows, so the exclusive borrow below succeeds.
    EXPECT_TRUE(flag.is_free());
    {
        ExclusiveBorrow e(flag);
        EXPECT_TRUE(flag.is_exclusive());
    }
    EXPECT_TRUE(flag.is_free());
}

TEST(BorrowFlag, ConflictsStopTheProgram) {
    BorrowFlag flag;
    // Each block runs in a child process that must die printing text matching the pattern: an
    // exclusive borrow over a shared one gives BorrowMutError, and any read or shared borrow under
    // an exclusive one gives BorrowError.
    EXPECT_DEATH(
        {
            SharedBorrow a(flag);
            ExclusiveBorrow e(flag);
        },
        "already borrowed: BorrowMutError");
    EXPECT_DEATH(
        {
            ExclusiveBorrow e(flag);
            SharedBorrow a(flag);
        },
        "already mutably borrowed: BorrowError");
    EXPECT_DEATH(
        {
            ExclusiveBorrow e(flag);
            flag.check_readable();
        },
        "already mutably borrowed: BorrowError");
}
