/*
 * Fills the fixed-length ring: the constructor seeds every sample with the target frame time, and
 * `push` overwrites at the cursor and wraps it.
 */
#include "kiln/kle/time/moving_average.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

MovingAverage::MovingAverage(const FrameClock& clock) {
    check_rate(clock.rate);
    samples_.assign(std::size_t{5} * clock.rate, 1.0 / static_cast<double>(clock.rate));
}

void MovingAverage::push(double seconds) {
    if (samples_.empty()) anvil::fatal("push into a frame-time history of length 0");
    samples_[cursor_] = seconds;
    if (++cursor_ == samples_.size()) cursor_ = 0;
}

}  // namespace kiln::kle
