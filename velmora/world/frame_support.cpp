/*
 * Names the frame step a script error escaped from, wraps the error into a report under that name,
 * and holds the image decoder's poll budget. The budget is fixed when the check is built. Each
 * call of the check counts one upload and reads the clock only once that count reaches the
 * threshold.
 */
#include "velmora/world/frame_support.hpp"

#include <fmt/format.h>

namespace velmora::world {

namespace kle = kiln::kle;

std::string_view frame_step_name(FrameStep step) {
    switch (step) {
    case FrameStep::RoomEnd: return "RoomEnd";
    case FrameStep::Cleanup: return "Cleanup";
    case FrameStep::Create: return "Create";
    case FrameStep::RoomStart: return "RoomStart";
    case FrameStep::StepEvents: return "the step events";
    case FrameStep::DrawLists: return "the draw lists";
    case FrameStep::DrawToScreen: return "draw_to_screen";
    case FrameStep::FrameFinish: return "frame_finish";
    case FrameStep::AnimationEnd: return "AnimationEnd";
    }
    // Reached only for a value outside the enumerators, such as one cast from a raw byte.
    return "the world frame";
}

anvil::util::ErrorReport frame_error_report(FrameStep step, anvil::vm::RunnerError error) {
    return app::script_failure_report(std::move(error))
        .context(fmt::format("script error in {}", frame_step_name(step)));
}

PollBudget::PollBudget(kle::Instant frame_start, kle::Duration step, kle::Instant now) : start_(now) {
    const kle::Duration left = step.saturating_sub(now.saturating_duration_since(frame_start));
    // Example: a 16 ms step with 6 ms already gone since frame_start leaves 10 ms, so the budget
    // is 5 ms; after 20 ms the saturating subtraction leaves 0, and so does the budget.
    budget_ = kle::Duration::from_nanos(uint64_t(left.as_nanos() / 2));
}

bool PollBudget::operator()() const {
    // The count rises even on calls that return without reading the clock.
    if (++uploaded_ < kUploadsBeforeTheBudget) return true;
    return kle::monotonic_now().saturating_duration_since(start_) < budget_;
}

}  // namespace velmora::world
