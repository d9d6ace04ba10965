#pragma once
// Unsigned durations (whole seconds plus nanoseconds below one second) and instants of the
// monotonic clock. Arithmetic is exact; leaving the representable range is a broken invariant
// that stops the program naming the operation, and the checked forms say so instead.

#include <compare>
#include <cstdint>
#include <optional>

namespace kiln::kle {

class Duration {
public:
    static constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

    constexpr Duration() = default;
    // Carries whole seconds out of `nanos`; stops the program when the seconds overflow.
    Duration(std::uint64_t secs, std::uint32_t nanos);

    static constexpr Duration from_nanos(std::uint64_t nanos) {
        Duration d;
        d.secs_ = nanos / kNanosPerSecond;
        d.nanos_ = static_cast<std::uint32_t>(nanos % kNanosPerSecond);
        return d;
    }
    static constexpr Duration from_secs(std::uint64_t secs) {
        Duration d;
        d.secs_ = secs;
        return d;
    }

    constexpr std::uint64_t secs() const { return secs_; }
    constexpr std::uint32_t subsec_nanos() const { return nanos_; }
    constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }
    // Whole seconds + nanoseconds / 1e9.
    constexpr double as_secs_f64() const {
        return static_cast<double>(secs_) + static_cast<double>(nanos_) / static_cast<double>(kNanosPerSecond);
    }
    constexpr unsigned __int128 as_nanos() const {
        return static_cast<unsigned __int128>(secs_) * kNanosPerSecond + nanos_;
    }

    std::optional<Duration> checked_add(Duration other) const;
    std::optional<Duration> checked_sub(Duration other) const;
    std::optional<Duration> checked_mul(std::uint32_t factor) const;
    Duration saturating_sub(Duration other) const;

    // Stop the program on overflow, naming the operation.
    friend Duration operator+(Duration a, Duration b);
    friend Duration operator-(Duration a, Duration b);
    friend Duration operator*(Duration a, std::uint32_t factor);

    friend constexpr bool operator==(Duration, Duration) = default;
    friend constexpr auto operator<=>(Duration, Duration) = default;

private:
    std::uint64_t secs_ = 0;
    std::uint32_t nanos_ = 0;  // below one second
};

// A reading of the monotonic clock: the time since the clock's arbitrary origin.
struct Instant {
    Duration since_origin;

    // Zero when `earlier` is in fact later.
    Duration saturating_duration_since(Instant earlier) const {
        return since_origin.saturating_sub(earlier.since_origin);
    }
    friend constexpr bool operator==(Instant, Instant) = default;
    friend constexpr auto operator<=>(Instant, Instant) = default;
};

// The monotonic clock the engine reads. Tests replace it with a clock of their own.
using MonotonicClock = Instant (*)();

Instant monotonic_now();
// Installs `clock` (null: the system's steady clock) and returns the one it replaces.
MonotonicClock set_monotonic_clock(MonotonicClock clock);

}  // namespace kiln::kle
