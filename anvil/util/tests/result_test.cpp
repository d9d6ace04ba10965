/*
 * Tests anvil::Result. ANVIL_TRY yields the value or returns the error early from the enclosing
 * function, also when its value is discarded in a void Result. A move-only value can be taken out,
 * and value() on an error stops with an unwrap message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anvil/util/result.hpp"

using anvil::Result;
using anvil::unexpected;

namespace {
Result<int, std::string> parse_positive(int v) {
    if (v < 0) return unexpected(std::string("negative"));
    return v;
}
Result<int, std::string> twice(int v) {
    int x = ANVIL_TRY(parse_positive(v));
    return 2 * x;
}
Result<void, std::string> check(int v) {
    ANVIL_TRY(parse_positive(v));
    return {};
}
}  // namespace

TEST(Result, PropagatesErrorsThroughTry) {
    EXPECT_EQ(*twice(4), 8);
    EXPECT_EQ(twice(-1).error(), "negative");
    EXPECT_TRUE(check(1).has_value());
    EXPECT_EQ(check(-1).error(), "negative");
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>, int> r(std::make_unique<int>(5));
    std::unique_ptr<int> p = std::move(r).value();
    EXPECT_EQ(*p, 5);
}

TEST(ResultDeathTest, UnwrapOfErrorStops) {
    Result<int, int> r = unexpected(3);
    EXPECT_DEATH((void)r.value(), "called `Result::unwrap\\(\\)` on an `Err` value");
}
