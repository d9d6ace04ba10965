#pragma once
// The `perlin` module: one process-wide fractal noise field, made by the first
// `perlin_generate_2d` and never replaced, and sampled by `perlin_1d_get`.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/random_source.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::perlin {

// Two-dimensional gradient noise: a permutation of 0 .. 255 drawn from the seed picks one of eight
// gradient directions at each lattice point; values lie in about [-1, 1], 0 on the lattice.
class GradientNoise2d {
public:
    explicit GradientNoise2d(uint32_t seed);
    double at(double x, double y) const;
    // Tests: a source whose gradients are all zero, so it is 0 everywhere.
    static GradientNoise2d flat();

private:
    GradientNoise2d() = default;
    std::array<uint8_t, 512> perm_{};
    double gradient_scale_ = 1.0;
};

// The octave bundle: F(p) = scale × Σ persistence^(i+1) × source_i(p × frequency × lacunarity^i),
// scale = 1 ÷ Σ_{i=1..n} persistence^i, source i seeded with seed + i.
struct NoiseBundle {
    uint32_t seed = 0;
    uint32_t octaves = 1;
    double frequency = 1.0;
    double lacunarity = 2.0;
    double persistence = 0.5;
    double scale = 1.0;
    std::vector<GradientNoise2d> sources;

    // The bundle `perlin_generate_2d` makes of its four arguments.
    static NoiseBundle make(double seed, double octaves, double lacunarity, double persistence);
    double at(double x, double y) const;
};

// The process-wide bundle, or null before the first generation. Reads take no lock.
const NoiseBundle* noise_bundle();
// Tests only: forgets the bundle (no script may run meanwhile).
void reset_noise_bundle_for_tests();
// Tests only: installs a given bundle when there is none yet.
void set_noise_bundle_for_tests(NoiseBundle bundle);

// Three samples, the first at (x × 0.1, u1), the others at random points (u2, u3), (u4, u5); the
// first that is neither the largest nor the smallest, scaled between them.
anvil::Result<double, NoPerlinNoiseFound> sample(const NoiseBundle& bundle, double x, RandomSource& random);

// Builtins.
void perlin_generate_2d(double seed, double octaves, double lacunarity, double persistence);
anvil::Result<double, vm::RuntimeError> perlin_1d_get_with(double x, RandomSource& random);
anvil::Result<double, vm::RuntimeError> perlin_1d_get(double x);

std::span<const BuiltinRow> perlin_builtins();

}  // namespace velmora::runner::api::perlin
