/*
 * Builds one process-wide fractal noise field and samples it for scripts. perlin_generate_2d
 * builds a NoiseBundle only when none exists, under g_creation, and publishes it through the
 * atomic g_bundle with release order, so the arguments of the first call win and later calls
 * return at once. perlin_1d_get reads that pointer with acquire order and no lock. sample then
 * draws five random numbers, evaluates the bundle at three points and returns the middle value
 * rescaled between the other two. Each bundle sums octaves of GradientNoise2d, each a seeded
 * permutation table that picks gradients at lattice corners.
 */
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/perlin.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::perlin {

namespace {

using anvil::unexpected;

// Tolerance for telling the three samples apart in sample: a value within it of the largest or the
// smallest counts as that extreme.
constexpr double kEpsilon = 2.220446049250313e-16;

// Eight directions: the four axes and the four diagonals (unit length).
constexpr double kDiagonal = 0.7071067811865476;
constexpr double kGradients[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                     {kDiagonal, kDiagonal}, {-kDiagonal, kDiagonal},
                                     {kDiagonal, -kDiagonal}, {-kDiagonal, -kDiagonal}};

// Quintic fade 6t^5 − 15t^4 + 10t^3: it is 0 at t = 0 and 1 at t = 1, with flat first and second
// derivatives at both ends, so neighbouring cells join smoothly; t = 0.5 gives 0.5.
double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
double lerp(double a, double b, double t) { return a + t * (b - a); }

// Owns the single bundle once set. It is written only while g_creation is held, read without a
// lock, and freed only by reset_noise_bundle_for_tests.
std::atomic<const NoiseBundle*> g_bundle{nullptr};
std::mutex g_creation;

// Floors a coordinate to its lattice cell, wrapped into 0 .. 255; huge or non-finite inputs give
// cell 0 instead of an out-of-range conversion.
int lattice(double v) {
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return 0;
    // The & 255 on the two's-complement value also wraps negatives: floor(-1.5) = -2 gives cell
    // 254.
    return int(int64_t(std::floor(v)) & 255);
}

}  // namespace

GradientNoise2d::GradientNoise2d(uint32_t seed) {
    std::array<uint8_t, 256> p;
    std::iota(p.begin(), p.end(), uint8_t(0));
    SeededRandom random(seed);
    // Fisher–Yates shuffle from the top: position i swaps with a uniform pick from 0 .. i, so the
    // order depends only on the SeededRandom stream of the seed.
    for (uint32_t i = 255; i > 0; --i) std::swap(p[i], p[random.next_below(i + 1)]);
    // The doubled table lets perm_[perm_[xi + dx] + yi + dy] reach index 255 + 255 + 1 = 511
    // without a second wrap.
    for (size_t i = 0; i < 512; ++i) perm_[i] = p[i & 255];
}

// Skips the seeded shuffle. A gradient_scale_ of 0 makes every corner term 0, whatever the table
// holds.
GradientNoise2d GradientNoise2d::flat() {
    GradientNoise2d g;
    g.gradient_scale_ = 0.0;
    return g;
}

double GradientNoise2d::at(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.0;
    const int xi = lattice(x), yi = lattice(y);
    // xf and yf are offsets inside the cell. Each corner dots its gradient with the vector from
    // corner (dx, dy) to the point: x = 3.25 gives xi = 3, xf = 0.25, and an x offset of −0.75 for
    // dx = 1.
    const double xf = x - std::floor(x), yf = y - std::floor(y);
    const auto corner = [&](int dx, int dy) {
        // The & 7 picks one of the eight entries of kGradients.
        const double* g = kGradients[perm_[size_t(perm_[size_t(xi + dx)] + yi + dy)] & 7];
        return gradient_scale_ * (g[0] * (xf - dx) + g[1] * (yf - dy));
    };
    const double u = fade(xf), v = fade(yf);
    // √2 brings the largest value of unit gradients (at a cell's centre) near 1.
    return std::sqrt(2.0) * lerp(lerp(corner(0, 0), corner(1, 0), u), lerp(corner(0, 1), corner(1, 1), u), v);
}

// seed is clamped to 0 .. 4294967295 and truncated, with NaN giving 0. octaves is truncated and
// clamped to 1 .. 32, so 0, negatives and NaN give one octave and 40.7 gives 32.
NoiseBundle NoiseBundle::make(double seed, double octaves, double lacunarity, double persistence) {
    NoiseBundle b;
    b.seed = std::isnan(seed) ? 0 : uint32_t(std::clamp(seed, 0.0, 4294967295.0));
    uint64_t n = 0;
    // The explicit bound keeps a double at or above 2^64 from reaching the uint64_t conversion,
    // which would be undefined.
    if (octaves >= 18446744073709551615.0) n = UINT64_MAX;
    else if (octaves > 0) n = uint64_t(octaves);  // NaN and negatives stay 0
    b.octaves = uint32_t(std::clamp<uint64_t>(n, 1, 32));
    b.lacunarity = lacunarity;
    b.persistence = persistence;
    b.frequency = 1.0;
    double sum = 0.0;
    // The weights run persistence^1 .. persistence^n, the same amplitudes at uses. With
    // persistence 0.5 and 3 octaves the sum is 0.875 and scale ≈ 1.143.
    for (uint32_t i = 1; i <= b.octaves; ++i) sum += std::pow(persistence, double(i));
    b.scale = 1.0 / sum;
    b.sources.reserve(b.octaves);
    // seed + i is uint32 arithmetic, so an octave seed wraps past 4294967295.
    for (uint32_t i = 0; i < b.octaves; ++i) b.sources.emplace_back(b.seed + i);
    return b;
}

double NoiseBundle::at(double x, double y) const {
    // amplitude starts at persistence, not 1, to match the weights summed in make. step starts at
    // frequency and is multiplied by lacunarity for each later octave.
    double sum = 0.0, amplitude = persistence, step = frequency;
    for (const GradientNoise2d& source : sources) {
        sum += amplitude * source.at(x * step, y * step);
        amplitude *= persistence;
        step *= lacunarity;
    }
    return scale * sum;
}

const NoiseBundle* noise_bundle() { return g_bundle.load(std::memory_order_acquire); }

void reset_noise_bundle_for_tests() {
    std::lock_guard lock(g_creation);
    // exchange clears the pointer and returns the old one in one step, so each bundle is deleted
    // at most once.
    delete g_bundle.exchange(nullptr, std::memory_order_acq_rel);
}

void set_noise_bundle_for_tests(NoiseBundle bundle) {
    std::lock_guard lock(g_creation);
    // The check and the store both happen under the lock, so a concurrent perlin_generate_2d
    // cannot also install a bundle.
    if (!g_bundle.load(std::memory_order_acquire)) g_bundle.store(new NoiseBundle(std::move(bundle)), std::memory_order_release);
}

// All five draws happen before any evaluation. Example: samples 0.2, 0.5, 0.8 give lo 0.2 and hi
// 0.8; the first sample is the low one, so the second returns (0.5 − 0.2) ÷ 0.6 = 0.5. When every
// sample lies within kEpsilon of an extreme, the call fails with NoPerlinNoiseFound.
anvil::Result<double, NoPerlinNoiseFound> sample(const NoiseBundle& bundle, double x, RandomSource& random) {
    const double u1 = random.next_f64(), u2 = random.next_f64(), u3 = random.next_f64(), u4 = random.next_f64(),
                 u5 = random.next_f64();
    // Only the first point depends on x, so two calls with the same x can return different values.
    const double s[3] = {bundle.at(x * 0.1, u1), bundle.at(u2, u3), bundle.at(u4, u5)};
    const double hi = std::max({s[0], s[1], s[2]}), lo = std::min({s[0], s[1], s[2]});
    for (double v : s) {
        if (std::fabs(v - hi) > kEpsilon && std::fabs(v - lo) > kEpsilon) return (v - lo) / (hi - lo);
    }
    return unexpected(NoPerlinNoiseFound{});
}

void perlin_generate_2d(double seed, double octaves, double lacunarity, double persistence) {
    // The lock-free check skips the mutex once a bundle exists. The second check under the lock
    // stops two racing first calls from both storing.
    if (noise_bundle()) return;
    std::lock_guard lock(g_creation);
    if (g_bundle.load(std::memory_order_acquire)) return;
    g_bundle.store(new NoiseBundle(NoiseBundle::make(seed, octaves, lacunarity, persistence)), std::memory_order_release);
}

// The random source is a parameter so tests can pass a SeededRandom. A missing bundle and a failed
// sample both become script runtime errors.
anvil::Result<double, vm::RuntimeError> perlin_1d_get_with(double x, RandomSource& random) {
    const NoiseBundle* bundle = noise_bundle();
    if (!bundle) return unexpected(vm::RuntimeError(MessageError{"No noise bundle has been generated!"}));
    auto r = sample(*bundle, x, random);
    if (!r) return unexpected(vm::RuntimeError(r.error()));
    return *r;
}

anvil::Result<double, vm::RuntimeError> perlin_1d_get(double x) {
    SystemRandom random;
    return perlin_1d_get_with(x, random);
}

namespace {

// Registration order of the module's builtins.
const BuiltinRow kPerlinBuiltins[] = {
    VELMORA_API_BUILTIN(perlin, perlin_generate_2d),
    VELMORA_API_BUILTIN(perlin, perlin_1d_get),
};

}  // namespace

std::span<const BuiltinRow> perlin_builtins() { return kPerlinBuiltins; }

}  // namespace velmora::runner::api::perlin
