/*
 * Tests the gradient-noise bundle and a sampler of points kept at least a radius apart, both in
 * C++ and through the script builtins registered from perlin_builtins and poisson_builtins. The
 * noise bundle is global state: the first generation sets it and perlin_1d_get reads it. The Noise
 * fixture therefore clears it around each test, and set_noise_bundle_for_tests can install a
 * hand-made one. The Poisson tests draw from a SeededRandom, so every result is repeatable.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/runner/api/perlin.hpp"
#include "velmora/runner/api/poisson.hpp"
#include "velmora/runner/api/random_source.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace velmora::runner::api {
namespace {

using host::testing::HostScripts;

// Runs scripts against a fresh HostScripts with both builtin sets; the bundle is reset on
// construction and on destruction so no generation leaks between tests.
class Noise : public ::testing::Test {
protected:
    Noise() {
        perlin::reset_noise_bundle_for_tests();
        EXPECT_TRUE(host.add_builtins(perlin::perlin_builtins()));
        EXPECT_TRUE(host.add_builtins(poisson::poisson_builtins()));
    }
    ~Noise() override { perlin::reset_noise_bundle_for_tests(); }
    HostScripts host;
};

// Octaves are truncated and clamped to 1..32: 2.9 gives 2; 0, -3 and NaN give 1; 100 and 1e30 give
// 32.
TEST(NoiseBundle, OctavesAndScale) {
    const struct {
        double octaves;
        uint32_t count;
    } cases[] = {{0, 1}, {-3, 1}, {6, 6}, {100, 32}, {2.9, 2}, {NAN, 1}, {1e30, 32}};
    for (const auto& c : cases) EXPECT_EQ(perlin::NoiseBundle::make(7, c.octaves, 2.0, 0.5).octaves, c.count) << c.octaves;
    // Two octaves at persistence 0.5 pin the scale at 4/3 and give one source per octave.
    const perlin::NoiseBundle b = perlin::NoiseBundle::make(7, 2, 2.0, 0.5);
    EXPECT_DOUBLE_EQ(b.scale, 4.0 / 3.0);
    EXPECT_EQ(b.sources.size(), 2u);
    // Seeds saturate into uint32 after truncation: -5 gives 0, 1e12 gives 4294967295, and 12.7
    // gives 12.
    EXPECT_EQ(perlin::NoiseBundle::make(-5, 1, 2, 0.5).seed, 0u);
    EXPECT_EQ(perlin::NoiseBundle::make(1e12, 1, 2, 0.5).seed, 4294967295u);
    EXPECT_EQ(perlin::NoiseBundle::make(12.7, 1, 2, 0.5).seed, 12u);
}

TEST(NoiseBundle, SourcesDifferBySeedAndStayInRange) {
    const perlin::GradientNoise2d a(1), b(2);
    int differ = 0;
    for (int i = 0; i < 1000; ++i) {
        const double x = i * 0.173, y = i * 0.311;
        const double va = a.at(x, y);
        EXPECT_LE(std::fabs(va), 1.0001);
        // More than 900 of the 1000 samples must differ between seeds 1 and 2, so the seed changes
        // the whole field and not just a few points.
        differ += va != b.at(x, y);
    }
    EXPECT_GT(differ, 900);
    EXPECT_EQ(a.at(3.0, 4.0), 0.0);  // zero on the lattice
}

// Sampling before any generation throws this message and leaves the bundle null.
TEST_F(Noise, PerlinBeforeGenerationIsAnError) {
    EXPECT_EQ(host.run("try { perlin_1d_get(1); } catch (e) { print(string(e)); }"),
              "No noise bundle has been generated!\n");
    EXPECT_EQ(perlin::noise_bundle(), nullptr);
}

// Only the first perlin_generate_2d call builds the bundle, as the C++ checks below confirm: the
// later call with seed 1 and 8 octaves changes nothing, yet a string lacunarity is still rejected.
// perlin_1d_get must stay strictly inside (0, 1) and change value at more than 150 of 200 steps.
TEST_F(Noise, TheFirstGenerationStays) {
    EXPECT_EQ(host.run(R"gml(
        print(perlin_generate_2d(7, 4, 2.0, 0.5));
        perlin_generate_2d(1, 8, 3.0, 0.9);
        try { perlin_generate_2d(1, 2, "x", 0.5); } catch (e) { print(string(e)); }
        var inside = true, distinct = 0, last = -1;
        for (var i = 0; i < 200; i++) {
            var v = perlin_1d_get(i * 0.37);
            if (!(v > 0 && v < 1)) inside = false;
            if (v != last) distinct++;
            last = v;
        }
        print(inside, distinct > 150);
    )gml"),
              "undefined\ntype error, expected f64, found string\ntrue true\n");
    const perlin::NoiseBundle* b = perlin::noise_bundle();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->seed, 7u);
    EXPECT_EQ(b->octaves, 4u);
    EXPECT_EQ(b->lacunarity, 2.0);
    EXPECT_EQ(b->persistence, 0.5);
}

TEST_F(Noise, AConstantFieldGivesNoNewNoise) {
    // A single flat source gives the same value everywhere, and perlin_1d_get reports that as an
    // error.
    perlin::NoiseBundle flat = perlin::NoiseBundle::make(1, 1, 2.0, 0.5);
    flat.sources.assign(1, perlin::GradientNoise2d::flat());
    perlin::set_noise_bundle_for_tests(std::move(flat));
    EXPECT_EQ(host.run("try { perlin_1d_get(3); } catch (e) { print(string(e)); }"),
              "perlin noise did not generate any new noise\n");
}

// Across 20 seeds and four rectangles, every point must lie in [0, w) × [0, h) and each pair must
// be at least r apart; distances are compared squared, so no square root is taken.
TEST(Poisson, PointsStayInsideAndApart) {
    const struct {
        float w, h, r;
    } cases[] = {{100, 50, 7}, {30, 300, 12.5f}, {1, 1, 0.1f}, {64, 64, 1}};
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        for (const auto& c : cases) {
            SeededRandom random(seed);
            auto points = poisson::poisson_points_of(c.w, c.h, c.r, random);
            ASSERT_TRUE(points);
            ASSERT_FALSE(points->empty());
            for (size_t i = 0; i < points->size(); ++i) {
                const poisson::Point p = (*points)[i];
                ASSERT_TRUE(p.x >= 0 && p.x < c.w && p.y >= 0 && p.y < c.h) << p.x << "," << p.y;
                for (size_t j = 0; j < i; ++j) {
                    const float dx = p.x - (*points)[j].x, dy = p.y - (*points)[j].y;
                    ASSERT_GE(dx * dx + dy * dy, c.r * c.r) << "seed " << seed << " points " << i << " " << j;
                }
            }
        }
    }
}

// The points a seeded source gives are fixed: the count and a hash of the coordinates' bits for a
// few rectangles and seeds, so that a change to the sampler's inner workings cannot move them.
TEST(Poisson, SeededPointsAreStable) {
    const struct {
        float w, h, r;
        uint64_t seed;
        size_t count;
        uint64_t hash;
    } cases[] = {
        {1000, 1000, 10, 1, 6341, 0xbb0fc11a53abb0aaull}, {1000, 1000, 10, 2, 6311, 0x27bcf74a90f72596ull},
        {300, 200, 3.3f, 1, 3495, 0xc83918d6f458e5aaull},  {300, 200, 3.3f, 2, 3485, 0x8abddcbe043c0485ull},
        {57.5f, 13.25f, 1.7f, 1, 176, 0xf98935f891f251caull}, {57.5f, 13.25f, 1.7f, 2, 173, 0xe1c999e3985c4950ull},
    };
    for (const auto& c : cases) {
        SeededRandom random(c.seed);
        auto points = poisson::poisson_points_of(c.w, c.h, c.r, random);
        ASSERT_TRUE(points);
        uint64_t hash = 1469598103934665603ull;  // FNV-1a over the 32-bit patterns
        for (const poisson::Point& p : *points) {
            // Hashing the exact bit patterns of both coordinates makes a change in even the last
            // bit of one float fail the test.
            for (float v : {p.x, p.y}) {
                hash ^= std::bit_cast<uint32_t>(v);
                hash *= 1099511628211ull;
            }
        }
        EXPECT_EQ(points->size(), c.count) << c.w << " x " << c.h << " r " << c.r << " seed " << c.seed;
        EXPECT_EQ(hash, c.hash) << c.w << " x " << c.h << " r " << c.r << " seed " << c.seed;
    }
}

// A radius of 100 exceeds the 10×10 rectangle's diagonal of about 14.1, so only the first point
// fits.
TEST(Poisson, ASmallRectangleAndALargeRadiusGiveOnePoint) {
    SeededRandom random(9);
    auto points = poisson::poisson_points_of(10, 10, 100, random);
    ASSERT_TRUE(points);
    EXPECT_EQ(points->size(), 1u);
}

// A radius of 0 returns an empty array with no error, even for a NaN width and a negative height,
// and each point comes back as a two-element array. The remaining cases show one error per bad
// input, ending with a grid beyond the cell limit.
TEST_F(Noise, PoissonArguments) {
    EXPECT_EQ(host.run(R"gml(
        print(array_length(poisson_points(100, 50, 0)), array_length(poisson_points(NaN, -1, 0)));
        var p = poisson_points(10, 10, 100);
        print(array_length(p), array_length(p[0]), p[0][0] >= 0 && p[0][0] < 10);
        var cases = [
            function() { return poisson_points(); },
            function() { return poisson_points(1); },
            function() { return poisson_points(1, 1); },
            function() { return poisson_points(1, 1, "r"); },
            function() { return poisson_points(NaN, 10, 1); },
            function() { return poisson_points(10, infinity, 1); },
            function() { return poisson_points(-4, 10, 1); },
            function() { return poisson_points(0, 10, 1); },
            function() { return poisson_points(10, 10, -1); },
            function() { return poisson_points(10, 10, NaN); },
            function() { return poisson_points(1000000, 1000000, 0.001); },
        ];
        for (var i = 0; i < array_length(cases); i++) {
            try { print(cases[i]()); } catch (e) { print(string(e)); }
        }
    )gml"),
              "0 0\n"
              "1 2 true\n"
              "type error, expected an f32 argument for an x-coordinate, found no parameter\n"
              "type error, expected an f32 argument for a y-coordinate, found no parameter\n"
              "type error, expected f32, found undefined\n"
              "type error, expected f32, found string\n"
              "poisson_points: the width must be a positive finite number, found NaN\n"
              "poisson_points: the height must be a positive finite number, found inf\n"
              "poisson_points: the width must be a positive finite number, found -4\n"
              "poisson_points: the width must be a positive finite number, found 0\n"
              "poisson_points: the radius must be a finite number of 0 or more, found -1\n"
              "poisson_points: the radius must be a finite number of 0 or more, found NaN\n"
              "poisson_points: the radius is too small for the rectangle: its grid of 1999999834895958016 cells is "
              "beyond the limit of 16777216\n");
}

}  // namespace
}  // namespace velmora::runner::api
