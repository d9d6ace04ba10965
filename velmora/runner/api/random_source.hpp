#pragma once
// Where the procedural builtins take their random numbers: in the game the calling thread's
// system generator (seeded by the operating system; scripts cannot seed it), in tests and
// benchmarks a seeded one, handed in as a parameter.

#include <cstdint>

#include "anvil/stdlib/random.hpp"

namespace velmora::runner::api {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual uint64_t next_u64() = 0;
    // The high half of a 64-bit draw.
    uint32_t next_u32() { return uint32_t(next_u64() >> 32); }
    // Uniform in [0, 1) from 53 random bits.
    double next_f64() { return double(next_u64() >> 11) * 0x1.0p-53; }
    // Uniform in [0, 1): 23 random bits as the mantissa of a float in [1, 2), minus 1.
    float next_f32() {
        const uint32_t bits = (next_u32() >> 9) | 0x3F800000u;
        float f;
        __builtin_memcpy(&f, &bits, sizeof f);
        return f - 1.0f;
    }
    // Uniform in 0 .. n - 1 (n >= 1), without modulo bias.
    uint32_t next_below(uint32_t n) {
        uint64_t m = uint64_t(next_u32()) * n;
        if (uint32_t(m) < n) {
            const uint32_t threshold = uint32_t(-n) % n;
            while (uint32_t(m) < threshold) m = uint64_t(next_u32()) * n;
        }
        return uint32_t(m >> 32);
    }
};

// The calling thread's operating-system seeded generator.
class SystemRandom final : public RandomSource {
public:
    uint64_t next_u64() override { return anvil::stdlib::system_random_u64(); }
};

// A reproducible stream (SplitMix64) for tests, fuzzing and benchmarks.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}
    uint64_t next_u64() override {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

}  // namespace velmora::runner::api
