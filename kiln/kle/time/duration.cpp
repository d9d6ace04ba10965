/*
 * Implements exact Duration arithmetic and the replaceable monotonic clock. Each checked operation
 * returns nullopt when the result would leave u64 seconds plus sub-second nanoseconds, and the
 * plain operators stop the program with a message naming the operation instead. `monotonic_now`
 * calls a process-wide function pointer that starts at the steady clock and that
 * `set_monotonic_clock` swaps.
 */
#include "kiln/kle/time/duration.hpp"

#include <chrono>

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

namespace {

Instant system_steady_clock() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A negative reading since the clock's epoch is clamped to zero, since a Duration has no sign.
    return Instant{Duration::from_nanos(nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos))};
}

MonotonicClock g_clock = &system_steady_clock;

}  // namespace

Duration::Duration(std::uint64_t secs, std::uint32_t nanos) {
    // Example: secs 5 with nanos 2'500'000'000 gives carried 2, so 7 s and 500'000'000 ns; a u32
    // can carry at most 4 seconds.
    const std::uint64_t carried = nanos / kNanosPerSecond;
    if (secs > UINT64_MAX - carried) anvil::fatal("duration overflow when carrying nanoseconds into seconds");
    secs_ = secs + carried;
    nanos_ = nanos % kNanosPerSecond;
}

std::optional<Duration> Duration::checked_add(Duration other) const {
    // Seconds are checked first; the two sub-second parts sum to below 2e9, so at most one carry
    // remains, which the second check covers.
    if (secs_ > UINT64_MAX - other.secs_) return std::nullopt;
    Duration out;
    out.secs_ = secs_ + other.secs_;
    out.nanos_ = nanos_ + other.nanos_;
    if (out.nanos_ >= kNanosPerSecond) {
        if (out.secs_ == UINT64_MAX) return std::nullopt;
        out.nanos_ -= kNanosPerSecond;
        ++out.secs_;
    }
    return out;
}

std::optional<Duration> Duration::checked_sub(Duration other) const {
    if (*this < other) return std::nullopt;
    Duration out;
    out.secs_ = secs_ - other.secs_;
    if (nanos_ >= other.nanos_) {
        out.nanos_ = nanos_ - other.nanos_;
    } else {
        // `*this >= other` with fewer nanoseconds means at least one more whole second.
        --out.secs_;
        out.nanos_ = nanos_ + kNanosPerSecond - other.nanos_;
    }
    return out;
}

std::optional<Duration> Duration::checked_mul(std::uint32_t factor) const {
    // The 128-bit products cannot overflow: nanoseconds below 1e9 and seconds below 2^64, each
    // times a u32 factor.
    const unsigned __int128 nanos = static_cast<unsigned __int128>(nanos_) * factor;
    const unsigned __int128 secs = static_cast<unsigned __int128>(secs_) * factor + nanos / kNanosPerSecond;
    if (secs > UINT64_MAX) return std::nullopt;
    Duration out;
    out.secs_ = static_cast<std::uint64_t>(secs);
    out.nanos_ = static_cast<std::uint32_t>(nanos % kNanosPerSecond);
    return out;
}

// Any `other` larger than this gives zero.
Duration Duration::saturating_sub(Duration other) const { return checked_sub(other).value_or(Duration{}); }

Duration operator+(Duration a, Duration b) {
    if (auto sum = a.checked_add(b)) return *sum;
    anvil::fatal("duration overflow when adding durations");
}

Duration operator-(Duration a, Duration b) {
    if (auto difference = a.checked_sub(b)) return *difference;
    anvil::fatal("duration overflow when subtracting durations");
}

Duration operator*(Duration a, std::uint32_t factor) {
    if (auto product = a.checked_mul(factor)) return *product;
    anvil::fatal("duration overflow when multiplying a duration by a whole number");
}

Instant monotonic_now() { return g_clock(); }

MonotonicClock set_monotonic_clock(MonotonicClock clock) {
    MonotonicClock previous = g_clock;
    // Null reinstalls the steady clock, so `g_clock` is never null when `monotonic_now` calls it.
    g_clock = clock ? clock : &system_steady_clock;
    return previous;
}

}  // namespace kiln::kle
