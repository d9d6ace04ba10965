#pragma once
// The frame times of the last five seconds at the target rate, in a ring that `Engine::frame`
// pushes into once per frame.

#include <cstddef>
#include <span>
#include <vector>

#include "kiln/kle/time/frame_clock.hpp"

namespace kiln::kle {

class MovingAverage {
public:
    // An empty history (window length 0): nothing is pushed into it.
    MovingAverage() = default;
    // 5 × rate samples, each 1 / rate.
    explicit MovingAverage(const FrameClock& clock);

    // Overwrites the oldest sample with `seconds`.
    void push(double seconds);

    std::span<const double> samples() const { return samples_; }
    std::size_t cursor() const { return cursor_; }
    std::size_t len() const { return samples_.size(); }

private:
    std::vector<double> samples_;
    std::size_t cursor_ = 0;  // the next sample to overwrite; below len() unless empty
};

}  // namespace kiln::kle
