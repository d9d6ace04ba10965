#pragma once
// What the world frame hands to its neighbours: the tag of the frame step a fatal script error
// came from and the report made of it, the error-log writer it calls (a function, so tests can
// record the call), and the time budget and interface of the background image decoder's poll.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/error_report.hpp"
#include "anvil/vm/error.hpp"
#include "kiln/kle/time/duration.hpp"
#include "velmora/app/error_log.hpp"

namespace velmora::world {

// The calls of the world frame a script error can escape from.
enum class FrameStep : std::uint8_t {
    RoomEnd,
    Cleanup,
    Create,
    RoomStart,
    StepEvents,
    DrawLists,
    DrawToScreen,
    FrameFinish,
    AnimationEnd,
};

std::string_view frame_step_name(FrameStep step);

// The failure as an error report: the script failure under "script error in {step}".
anvil::util::ErrorReport frame_error_report(FrameStep step, anvil::vm::RunnerError error);

// Writes the error log and ends the process for a script failure; returns for other failures.
using ErrorLogWriter = void (*)(const anvil::util::ErrorReport& report, app::ErrorLogHost& host,
                                std::optional<std::vector<char>> screenshot);

// The image decoder's continuation check, asked after every uploaded image. The time budget is
// half of what was left of the fixed step when the poll began (the step length minus the time
// since the displayed frame started, at least 0), but it is only consulted once a poll has
// uploaded 4,294,967,295 images: every poll drains what has arrived, so no sprite waits frames
// for its texture when the frames use their whole step.
class PollBudget {
public:
    static constexpr uint64_t kUploadsBeforeTheBudget = 4'294'967'295u;

    PollBudget(kiln::kle::Instant frame_start, kiln::kle::Duration step, kiln::kle::Instant now);
    bool operator()() const;
    kiln::kle::Duration budget() const { return budget_; }

private:
    kiln::kle::Instant start_;
    kiln::kle::Duration budget_;
    mutable uint64_t uploaded_ = 0;
};

// The receiving end of the background image decoder as the frame polls it.
class TextureLoader {
public:
    virtual ~TextureLoader() = default;
    // Uploads what has arrived while `keep_going()` holds; true once the decoder has finished and
    // everything it sent is uploaded.
    virtual bool poll(const PollBudget& keep_going) = 0;
};

}  // namespace velmora::world
