#pragma once
// The heap's seedable random-number generator (xoshiro256++ seeded through SplitMix64), its
// bounded draws and shuffle, and the random builtins. After `random_set_seed` every later draw is
// fixed by the seed, so each step below is part of what scripts can rely on.
//
// Values meant to be unpredictable (the generator's first state, `randomize`, sort pivots) come
// from a per-thread generator seeded by the operating system instead.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/errors.hpp"
#include "anvil/util/result.hpp"

namespace anvil::vm {
class Context;
}

namespace anvil::stdlib {

struct Rng {
    int64_t guard = 0;  // 0 free, -1 held by one caller
    uint64_t s[4] = {};
};

// The heap's generator, made from entropy on first use. A caller takes the guard before drawing
// (`RngLock`) and runs no script code while it holds it.
Rng& stdlib_rng(vm::Context& cx);

// Holds the guard for one operation; `take` fails with `RngLockError` when it is held already.
class RngLock {
public:
    static Result<RngLock, RngLockError> take(Rng& rng);
    RngLock(RngLock&& o) noexcept : rng_(std::exchange(o.rng_, nullptr)) {}
    RngLock(const RngLock&) = delete;
    RngLock& operator=(const RngLock&) = delete;
    ~RngLock() {
        if (rng_) rng_->guard = 0;
    }

private:
    explicit RngLock(Rng& rng) : rng_(&rng) { rng.guard = -1; }
    Rng* rng_;
};

uint64_t rng_next(Rng& rng);
void rng_reseed(Rng& rng, uint64_t seed);
Rng rng_from_entropy();

// These two take the guard themselves: a float in [low, high) (nothing when b - a is not finite,
// without drawing) and an integer between the bounds inclusive (no draw when they are equal).
Result<std::optional<double>, RngLockError> rng_float_between(Rng& rng, double a, double b);
Result<int64_t, RngLockError> rng_int_between(Rng& rng, int64_t a, int64_t b);

// With the guard taken by the caller: a uniform index in 0 .. n - 1 (n >= 1).
uint64_t rng_index_below(Rng& rng, uint64_t n);
// With the guard taken by the caller: every permutation equally likely.
template <class T>
void rng_shuffle(Rng& rng, std::span<T> list);

// Per-thread, operating-system seeded draws for values that must not be predictable.
uint64_t system_random_u64();
// Uniform in 0 .. n - 1 from the per-thread generator (n >= 1).
uint64_t system_index_below(uint64_t n);

// The random builtins, registered by the math module in its table order.
Outcome builtin_randomize(vm::Context& cx, vm::Execution& ex);
Outcome builtin_random_set_seed(vm::Context& cx, vm::Execution& ex);
Outcome builtin_random_get_seed(vm::Context& cx, vm::Execution& ex);
Outcome builtin_random(vm::Context& cx, vm::Execution& ex);
Outcome builtin_irandom(vm::Context& cx, vm::Execution& ex);
Outcome builtin_random_range(vm::Context& cx, vm::Execution& ex);
Outcome builtin_irandom_range(vm::Context& cx, vm::Execution& ex);
Outcome builtin_choose(vm::Context& cx, vm::Execution& ex);
Outcome builtin_array_shuffle(vm::Context& cx, vm::Execution& ex);

namespace rng_detail {
uint32_t index_below_u32(Rng& rng, uint32_t n);
// The product of m, m + 1, ... while it fits 32 bits, and how many factors it has.
std::pair<uint32_t, uint32_t> chunk_bound(uint32_t m);
}  // namespace rng_detail

template <class T>
void rng_shuffle(Rng& rng, std::span<T> list) {
    using std::swap;
    const uint64_t k = list.size();
    if (k < 2) return;
    if (k < uint64_t(UINT32_MAX)) {
        // One 32-bit draw below m (m + 1) ... serves several consecutive positions.
        uint32_t n = 0, chunk = 0;
        uint8_t remaining = 1;
        for (uint64_t i = 0; i < k; ++i) {
            const uint32_t m = n + 1;
            if (remaining > 0) {
                --remaining;
            } else {
                auto [bound, count] = rng_detail::chunk_bound(m);
                chunk = rng_detail::index_below_u32(rng, bound);
                remaining = uint8_t(count - 1);
            }
            uint32_t j;
            if (remaining == 0) {
                j = chunk;
            } else {
                j = chunk % m;
                chunk /= m;
            }
            n = m;
            swap(list[i], list[j]);
        }
        return;
    }
    for (uint64_t i = 0; i < k; ++i) swap(list[i], list[rng_index_below(rng, i + 1)]);
}

}  // namespace anvil::stdlib
