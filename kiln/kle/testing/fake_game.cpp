/*
 * Implements the recording fakes. Each FakeGame callback appends its Call to the trace when one
 * was given. FakeClock swaps the engine's monotonic clock for a reader of the file-local instant
 * g_now, which only advance moves.
 */
#include "kiln/kle/testing/fake_game.hpp"

namespace kiln::kle::testing {

namespace {
// Starts well away from zero, so "the clock reads earlier" can be tested.
Instant g_now{Duration::from_secs(1000)};
Instant read_fake_clock() { return g_now; }
}  // namespace

FakeGame::~FakeGame() {
    if (trace_) trace_->record(Call::DropWorld);
}

void FakeGame::frame(Engine& engine) {
    if (trace_) trace_->record(Call::WorldFrame);
    stepped_ = true;
    // The increment comes before the compare, so the first world frame is number 1 and a
    // quit_in_world_frame of 0 is never reached.
    if (++world_frames == quit_in_world_frame) engine.quit = true;
}

bool FakeGame::take_stepped() {
    if (trace_) trace_->record(Call::TakeStepped);
    // Reading clears the flag, so a second call with no world frame in between returns false.
    const bool stepped = stepped_;
    stepped_ = false;
    return stepped;
}

void FakeGame::flush(Engine&) {
    if (trace_) trace_->record(Call::Flush);
}

void FakeGame::present(Engine&) {
    if (trace_) trace_->record(Call::Present);
}

// The replaced clock is kept so the destructor can restore it. g_now is never reset, so time
// advanced under one FakeClock is still there for the next.
FakeClock::FakeClock() : previous_(set_monotonic_clock(&read_fake_clock)) {}
FakeClock::~FakeClock() { set_monotonic_clock(previous_); }
void FakeClock::advance(Duration by) { g_now.since_origin = g_now.since_origin + by; }
Instant FakeClock::now() const { return g_now; }

}  // namespace kiln::kle::testing
