// The seedable generator: its published algorithm, the seed-0 vectors, bounded draws and the
// guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "anvil/stdlib/random.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {

// `times` calls of one builtin after random_set_seed(0), results joined by spaces.
std::string after_seed_zero(Lib& lib, std::string_view name, std::vector<Value> args, int times) {
    // Reseeding first makes every sequence start from one state; random_set_seed returns nothing,
    // shown as empty text.
    EXPECT_EQ(lib.show("random_set_seed", {I(0)}), "");
    std::string s;
    for (int i = 0; i < times; ++i) {
        if (!s.empty()) s += ' ';
        s += lib.show(name, args);
    }
    return s;
}

// Compares the first four elements of each generator's s array; the tests use this to tell whether
// a call advanced the generator.
bool same_state(const Rng& a, const Rng& b) { return std::equal(a.s, a.s + 4, b.s); }

}  // namespace

// Fixes the raw step and the seeding: three outputs from a hand-set state, then the exact state
// seed 0 must produce, so changing either breaks the scripted vectors below.
TEST(Random, GeneratorAndSeeding) {
    Rng rng;
    rng.s[0] = 1, rng.s[1] = 2, rng.s[2] = 3, rng.s[3] = 4;
    // xoshiro256++ from the state {1, 2, 3, 4}.
    EXPECT_EQ(rng_next(rng), 41943041u);
    EXPECT_EQ(rng_next(rng), 58720359u);
    EXPECT_EQ(rng_next(rng), 3588806011781223u);
    rng_reseed(rng, 0);
    const uint64_t want[] = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL};
    EXPECT_TRUE(std::equal(rng.s, rng.s + 4, want));
}

// irandom_range gives the same sequence with its bounds swapped, so the bounds are ordered before
// drawing.
TEST(Random, SeedZeroVectors) {
    Lib lib;
    EXPECT_EQ(after_seed_zero(lib, "random", {I(1)}, 3), "0.3245752680314067 0.38223929651167343 0.35961720764735516");
    EXPECT_EQ(after_seed_zero(lib, "irandom", {I(9)}, 5), "3 3 3 0 4");
    EXPECT_EQ(after_seed_zero(lib, "irandom_range", {I(1), I(6)}, 5), "2 3 3 1 3");
    EXPECT_EQ(after_seed_zero(lib, "irandom_range", {I(6), I(1)}, 5), "2 3 3 1 3");
    EXPECT_EQ(after_seed_zero(lib, "choose", {I(10), I(20), I(30)}, 5), "10 20 20 10 20");
    EXPECT_EQ(after_seed_zero(lib, "array_shuffle", {lib.arr({I(1), I(2), I(3), I(4), I(5)})}, 1), "[4, 1, 2, 5, 3]");
}

// A call needing no randomness must leave the generator untouched: a zero bound, equal range ends,
// a non-finite width or one overflowing to infinity, a one-element shuffle, and choose with no
// arguments.
TEST(Random, DrawsThatConsumeNothing) {
    Lib lib;
    Rng& rng = stdlib_rng(lib.cx);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<std::string_view, std::vector<Value>> no_draw[] = {
        {"irandom", {I(0)}},         {"irandom_range", {I(4), I(4)}}, {"random", {F(inf)}},
        {"random", {F(nan)}},        {"random_range", {F(-1e308), F(1e308)}},
        {"array_shuffle", {lib.arr({I(1)})}}, {"choose", {}},
    };
    for (const auto& [name, args] : no_draw) {
        Rng before = rng;
        std::string result = lib.show(name, args);
        EXPECT_TRUE(same_state(before, rng)) << name << " " << result;
    }
    EXPECT_EQ(lib.show("irandom_range", {I(4), I(4)}), "4");
    // A non-finite bound yields undefined rather than a number.
    EXPECT_EQ(lib.show("random", {F(inf)}), "undefined");
    EXPECT_EQ(lib.show("choose"), "");  // no result: the script reads undefined
    EXPECT_EQ(lib.show("array_shuffle", {lib.arr({I(1)})}), "[1]");

    // Each of these must advance the generator by exactly one step, checked against a copy stepped
    // by hand.
    const std::pair<std::string_view, std::vector<Value>> one_draw[] = {{"random", {I(0)}}, {"choose", {I(7)}}};
    for (const auto& [name, args] : one_draw) {
        Rng expected = rng;
        rng_next(expected);
        std::string result = lib.show(name, args);
        EXPECT_TRUE(same_state(expected, rng)) << name;
        // random(0) still draws but scales the draw to 0.0.
        EXPECT_EQ(result, name == "random" ? "0.0" : "7");
    }
}

// Over the full int64 span irandom_range returns the next raw output read as signed. Negative and
// reversed bounds still stay in range: irandom(-3) lands in -3..0 and random_range(5, 2) in 2..5.
TEST(Random, RangesAndSeeds) {
    Lib lib;
    Rng& rng = stdlib_rng(lib.cx);
    Rng copy = rng;
    // The copy is taken before the call, so stepping it once predicts the exact draw.
    EXPECT_EQ(lib.show("irandom_range", {I(INT64_MIN), I(INT64_MAX)}), std::to_string(int64_t(rng_next(copy))));
    for (int i = 0; i < 50; ++i) {
        int64_t v = lib.result("irandom", {I(-3)}).as_integer();
        EXPECT_TRUE(v >= -3 && v <= 0) << v;
        double f = lib.result("random_range", {I(5), I(2)}).as_float();
        EXPECT_TRUE(f >= 2 && f <= 5) << f;
    }
    // A seed given as a float is truncated; a negative one is used as its bit pattern.
    EXPECT_EQ(lib.show("random_set_seed", {F(2.9)}), "");
    // Matching fresh generators reseeded with 2 and with -5's bit pattern shows the library
    // reseeded with those exact numbers.
    Rng two;
    rng_reseed(two, 2);
    EXPECT_TRUE(same_state(two, rng));
    EXPECT_EQ(lib.show("random_set_seed", {I(-5)}), "");
    Rng minus_five;
    rng_reseed(minus_five, uint64_t(int64_t(-5)));
    EXPECT_TRUE(same_state(minus_five, rng));
    EXPECT_EQ(lib.show("irandom", {lib.str("x")}), "error: type error, expected i64, found string");
    EXPECT_EQ(lib.show("random"), "error: type error, expected f64, found undefined");
}

// random_get_seed returns the next raw output, so consecutive calls differ. The draws after it
// match those after random_set_seed with that value, so it must leave the generator as if reseeded
// with what it returned.
TEST(Random, GetSeedReplaysTheStream) {
    Lib lib;
    EXPECT_EQ(lib.show("random_set_seed", {I(0)}), "");
    Rng after_zero;
    rng_reseed(after_zero, 0);
    const int64_t first = lib.result("random_get_seed").as_integer();
    EXPECT_EQ(first, int64_t(rng_next(after_zero)));
    const int64_t second = lib.result("random_get_seed").as_integer();
    EXPECT_NE(first, second);
    // Captured right after the second random_get_seed, so reseeding with its value must replay
    // this text.
    std::string stream = lib.show("irandom", {I(1000000)}) + " " + lib.show("random", {I(1)});
    EXPECT_EQ(lib.show("random_set_seed", {I(second)}), "");
    EXPECT_EQ(lib.show("irandom", {I(1000000)}) + " " + lib.show("random", {I(1)}), stream);
    // `randomize` reseeds with the value it returns.
    const int64_t seed = lib.result("randomize").as_integer();
    Rng reseeded;
    rng_reseed(reseeded, uint64_t(seed));
    EXPECT_TRUE(same_state(reseeded, stdlib_rng(lib.cx)));
}

// With seed 9, offset 3 and count -3 pick indexes 3, 2 and 1. These must be shuffled exactly as
// rng_shuffle shuffles them on a mirror generator, while the source array stays unchanged.
TEST(Random, ShuffleSelections) {
    Lib lib;
    Value a = lib.arr({I(0), I(1), I(2), I(3), I(4)});
    EXPECT_EQ(lib.show("random_set_seed", {I(9)}), "");
    // Indexes 3, 2 and 1, copied in that order, then shuffled like any list.
    std::vector<Value> expected = {I(3), I(2), I(1)};
    Rng mirror;
    rng_reseed(mirror, 9);
    rng_shuffle(mirror, std::span<Value>(expected));
    EXPECT_EQ(lib.show("array_shuffle", {a, I(3), I(-3)}), repr(lib.arr(expected)));
    EXPECT_EQ(repr(a), "[0, 1, 2, 3, 4]");
    // An out-of-range offset is reported in array_range's words.
    EXPECT_EQ(lib.show("array_shuffle", {a, I(-6)}), "error: index -6 out of range of array with length 5");
}

// The seed is fixed, so the counts are fixed too. ASSERT first requires all 24 permutations to
// appear, then each count must lie within 150 of the 1000 average.
TEST(Random, ShuffleIsUniform) {
    // Every permutation of four elements about equally often.
    Rng rng;
    rng_reseed(rng, 42);
    std::map<std::vector<int>, int> counts;
    for (int n = 0; n < 24000; ++n) {
        std::vector<int> v = {0, 1, 2, 3};
        rng_shuffle(rng, std::span<int>(v));
        ++counts[v];
    }
    ASSERT_EQ(counts.size(), 24u);
    for (const auto& [perm, count] : counts) EXPECT_NEAR(count, 1000, 150);
}

// A guard of -1 makes every call that would draw, read or reseed fail with "rng is currently
// locked" and leave the state unchanged. Calls that return before drawing still answer, and a
// guard of 0 restores normal draws.
TEST(Random, GuardHeldElsewhere) {
    Lib lib;
    Rng& rng = stdlib_rng(lib.cx);
    rng.guard = -1;
    Rng before = rng;
    const std::pair<std::string_view, std::vector<Value>> locked[] = {
        {"random", {I(1)}}, {"irandom", {I(5)}}, {"choose", {I(1), I(2)}}, {"array_shuffle", {lib.arr({I(1), I(2)})}},
        {"random_get_seed", {}}, {"random_set_seed", {I(1)}}, {"randomize", {}},
    };
    for (const auto& [name, args] : locked) EXPECT_EQ(lib.show(name, args), "error: rng is currently locked") << name;
    EXPECT_TRUE(same_state(before, rng));
    // Draws that never take the guard still answer.
    EXPECT_EQ(lib.show("irandom", {I(0)}), "0");
    EXPECT_EQ(lib.show("random", {F(std::numeric_limits<double>::quiet_NaN())}), "undefined");
    rng.guard = 0;
    // A real draw from random(1) displays with a decimal point, so finding '.' shows it drew.
    EXPECT_NE(lib.show("random", {I(1)}).find('.'), std::string::npos);
}
