/*
 * Implements the seedable generator and its draws. `rng_next` advances the xoshiro256++ state,
 * `rng_reseed` fills that state through SplitMix64, and the bounded draws turn raw 64-bit outputs
 * into floats, integers and indices. The builtins get the per-context generator through
 * `stdlib_rng` and hold its guard with an `RngLock` for the whole draw; the guard is released when
 * the lock goes out of scope. A separate thread-local generator, seeded from `std::random_device`,
 * supplies the first state and the seed for `randomize`.
 */
#include "anvil/stdlib/random.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/registry.hpp"

namespace anvil::stdlib {

namespace {

inline uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t upper_product(uint64_t a, uint64_t b) { return uint64_t((__uint128_t(a) * b) >> 64); }

// The 64-bit bounded draw: the upper half of x * span, with one more draw deciding a carry when
// the lower half lands in the zone where it could matter.
uint64_t index_below_u64(Rng& rng, uint64_t span) {
    const uint64_t x = rng_next(rng);
    const __uint128_t p = __uint128_t(x) * span;
    uint64_t hi = uint64_t(p >> 64);
    const uint64_t lo = uint64_t(p);
    // `0 - span` is 2^64 - span. Since hi2 < span, lo + hi2 can only carry past 2^64 when lo is
    // above that value, so the second draw is made only then. The carry never lifts hi to span,
    // because x * span + hi2 < 2^64 * span.
    if (lo > uint64_t(0) - span) {
        const uint64_t hi2 = upper_product(rng_next(rng), span);
        uint64_t sum;
        if (__builtin_add_overflow(lo, hi2, &sum)) ++hi;
    }
    return hi;
}

struct RngSingleton {
    explicit RngSingleton(vm::Context&) : rng(rng_from_entropy()) {}
    Rng rng;
};

// The per-thread generator for unpredictable values: xoshiro256++ seeded from the system.
struct SystemRng {
    SystemRng() {
        std::random_device device;
        for (uint64_t& w : state.s) w = (uint64_t(device()) << 32) | device();
        // An all-zero state is a fixed point of `rng_next`: every output would be zero. It is
        // therefore replaced by the state for seed 0.
        if (!(state.s[0] | state.s[1] | state.s[2] | state.s[3])) rng_reseed(state, 0);
    }
    Rng state;
};

Rng& system_rng() {
    thread_local SystemRng rng;
    return rng.state;
}

}  // namespace

namespace rng_detail {

uint32_t index_below_u32(Rng& rng, uint32_t n) {
    // Uses the upper 32 bits of one draw. p = x * n fits in 64 bits because both factors are below
    // 2^32, and the carry test works like the 64-bit version one size down.
    const uint64_t x = rng_next(rng) >> 32;
    const uint64_t p = x * n;
    uint64_t hi = p >> 32;
    const uint64_t lo = p & 0xffffffffULL;
    if (lo > (uint64_t(1) << 32) - n) {
        const uint64_t hi2 = ((rng_next(rng) >> 32) * n) >> 32;
        if (lo + hi2 >= (uint64_t(1) << 32)) ++hi;
    }
    return uint32_t(hi);
}

std::pair<uint32_t, uint32_t> chunk_bound(uint32_t m) {
    // Worked: m = 2 multiplies 2 · 3 · … · 12 = 479001600, and multiplying by 13 would pass 2^32,
    // so the result is {479001600, 11}. When m (m + 1) already overflows, the loop never runs and
    // the result is {m, 1}.
    uint32_t product = m, next = m + 1, bigger;
    while (!__builtin_mul_overflow(product, next, &bigger)) {
        product = bigger;
        ++next;
    }
    return {product, next - m};
}

}  // namespace rng_detail

Rng& stdlib_rng(vm::Context& cx) { return cx.registry().singleton<RngSingleton>(cx).rng; }

Result<RngLock, RngLockError> RngLock::take(Rng& rng) {
    if (rng.guard != 0) return unexpected(RngLockError{});
    return RngLock(rng);
}

uint64_t rng_next(Rng& rng) {
    uint64_t* s = rng.s;
    // The output comes from the state before the update. Reordering these steps would change every
    // seeded sequence.
    const uint64_t result = rotl(s[0] + s[3], 23) + s[0];
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

void rng_reseed(Rng& rng, uint64_t seed) {
    for (uint64_t k = 1; k <= 4; ++k) {
        // The k-th word mixes seed + k times the constant through two multiply-xorshift rounds.
        // The same seed always gives the same four words, and the guard is not touched.
        uint64_t z = seed + k * 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        rng.s[k - 1] = z ^ (z >> 31);
    }
}

Rng rng_from_entropy() {
    Rng rng;
    for (uint64_t& w : rng.s) w = system_random_u64();
    if (!(rng.s[0] | rng.s[1] | rng.s[2] | rng.s[3])) rng_reseed(rng, 0);
    return rng;
}

uint64_t system_random_u64() { return rng_next(system_rng()); }

uint64_t system_index_below(uint64_t n) { return rng_index_below(system_rng(), n); }

Result<std::optional<double>, RngLockError> rng_float_between(Rng& rng, double a, double b) {
    const double d = a - b;
    // Catches a NaN or infinite bound, and also two finite bounds whose difference overflows, such
    // as 1e308 and -1e308. No guard is taken and no draw is made.
    if (!std::isfinite(d)) return std::optional<double>();
    const double low = d < 0 ? a : b, high = d < 0 ? b : a;
    RngLock lock = ANVIL_TRY(RngLock::take(rng));
    // The top 52 bits become the mantissa of a double in [1, 2); subtracting 1 gives u in [0, 1),
    // in steps of 2^-52.
    const double u = std::bit_cast<double>(0x3ff0000000000000ULL | (rng_next(rng) >> 12)) - 1.0;
    return std::optional<double>(low + (high - low) * u);
}

Result<int64_t, RngLockError> rng_int_between(Rng& rng, int64_t a, int64_t b) {
    if (a == b) return a;
    const int64_t low = a < b ? a : b, high = a < b ? b : a;
    RngLock lock = ANVIL_TRY(RngLock::take(rng));
    // Unsigned arithmetic keeps the subtraction defined. Worked: a = 5, b = 2 gives low 2, span 4
    // and results 2..5. The span wraps to 0 only for the full range INT64_MIN..INT64_MAX, where
    // any raw draw fits.
    const uint64_t span = uint64_t(high) - uint64_t(low) + 1;
    if (span == 0) return int64_t(rng_next(rng));
    return int64_t(uint64_t(low) + index_below_u64(rng, span));
}

uint64_t rng_index_below(Rng& rng, uint64_t n) {
    // Indices below 2^32 take the 32-bit path, which uses only the upper half of each draw; for
    // the same state, the path taken changes the index drawn.
    if (n < (uint64_t(1) << 32)) return rng_detail::index_below_u32(rng, uint32_t(n));
    return index_below_u64(rng, n);
}

// ---- Builtins --------------------------------------------------------------------------------

Outcome builtin_random(vm::Context& cx, vm::Execution& ex) {
    auto [x_arg] = take_args<1>(ex);
    double x = ANVIL_TRY(vm::from_value_f64(x_arg));
    // random(x) draws in [0, x) for positive x and between x and 0 for negative x. A non-finite x
    // pushes a default Value.
    std::optional<double> r = ANVIL_TRY(rng_float_between(stdlib_rng(cx), 0.0, x));
    ex.push(r ? Value::number(*r) : Value());
    return {};
}

Outcome builtin_random_range(vm::Context& cx, vm::Execution& ex) {
    auto [a_arg, b_arg] = take_args<2>(ex);
    double a = ANVIL_TRY(vm::from_value_f64(a_arg));
    double b = ANVIL_TRY(vm::from_value_f64(b_arg));
    std::optional<double> r = ANVIL_TRY(rng_float_between(stdlib_rng(cx), a, b));
    ex.push(r ? Value::number(*r) : Value());
    return {};
}

Outcome builtin_irandom(vm::Context& cx, vm::Execution& ex) {
    auto [n_arg] = take_args<1>(ex);
    int64_t n = ANVIL_TRY(vm::from_value_i64(n_arg));
    ex.push(Value::integer(ANVIL_TRY(rng_int_between(stdlib_rng(cx), 0, n))));
    return {};
}

Outcome builtin_irandom_range(vm::Context& cx, vm::Execution& ex) {
    auto [a_arg, b_arg] = take_args<2>(ex);
    int64_t a = ANVIL_TRY(vm::from_value_i64(a_arg));
    int64_t b = ANVIL_TRY(vm::from_value_i64(b_arg));
    ex.push(Value::integer(ANVIL_TRY(rng_int_between(stdlib_rng(cx), a, b))));
    return {};
}

Outcome builtin_choose(vm::Context& cx, vm::Execution& ex) {
    const size_t count = ex.arg_count();
    // Nothing to choose from: undefined, without a draw.
    if (count == 0) return {};
    Rng& rng = stdlib_rng(cx);
    uint64_t j;
    {
        RngLock lock = ANVIL_TRY(RngLock::take(rng));
        j = rng_index_below(rng, count);
    }
    Value chosen = ex.arg(size_t(j));
    ex.set_result(chosen);
    return {};
}

Outcome builtin_array_shuffle(vm::Context& cx, vm::Execution& ex) {
    auto [array_arg, offset_arg, count_arg] = take_args<3>(ex);
    vm::Array* array = ANVIL_TRY(arg_array(array_arg));
    std::optional<int64_t> offset = ANVIL_TRY(arg_optional_isize(offset_arg));
    std::optional<int64_t> count = ANVIL_TRY(arg_optional_isize(count_arg));
    std::vector<Value> list;
    {
        vm::Array::Ref values = array->borrow();
        ArrayRange range = ANVIL_TRY(array_range(values.size(), offset, count));
        list.reserve(size_t(range.size()));
        for (uint64_t k = 0; k < range.size(); ++k) list.push_back(values[range.backward ? range.end - 1 - k : range.start + k]);
    }
    Rng& rng = stdlib_rng(cx);
    {
        RngLock lock = ANVIL_TRY(RngLock::take(rng));
        rng_shuffle(rng, std::span<Value>(list));
    }
    ex.push(Value::array(vm::Array::from_values(cx, std::move(list))));
    return {};
}

Outcome builtin_random_get_seed(vm::Context& cx, vm::Execution& ex) {
    ex.clear();
    Rng& rng = stdlib_rng(cx);
    RngLock lock = ANVIL_TRY(RngLock::take(rng));
    // Draws a value and reseeds with it. Passing the returned integer to `random_set_seed`
    // therefore reproduces the state as it is after this call; the int64 cast keeps all 64 bits
    // for that round trip.
    const uint64_t seed = rng_next(rng);
    rng_reseed(rng, seed);
    ex.push(Value::integer(int64_t(seed)));
    return {};
}

Outcome builtin_random_set_seed(vm::Context& cx, vm::Execution& ex) {
    auto [seed_arg] = take_args<1>(ex);
    int64_t seed = ANVIL_TRY(vm::from_value_i64(seed_arg));
    Rng& rng = stdlib_rng(cx);
    RngLock lock = ANVIL_TRY(RngLock::take(rng));
    rng_reseed(rng, uint64_t(seed));
    return {};
}

Outcome builtin_randomize(vm::Context& cx, vm::Execution& ex) {
    ex.clear();
    // The upper halves of two system draws form the seed. The seed is returned, so a script can
    // replay it with `random_set_seed`.
    const uint64_t low = system_random_u64() >> 32, high = system_random_u64() >> 32;
    const uint64_t seed = low | (high << 32);
    Rng& rng = stdlib_rng(cx);
    RngLock lock = ANVIL_TRY(RngLock::take(rng));
    rng_reseed(rng, seed);
    ex.push(Value::integer(int64_t(seed)));
    return {};
}

}  // namespace anvil::stdlib
