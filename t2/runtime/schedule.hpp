#pragma once
// Where an NPC is in its running schedule.

#include <cstdint>
#include <limits>
#include <string_view>

#include "t2/schedule/schedule.hpp"

namespace t2 {

inline constexpr uint64_t kNoNextItem = std::numeric_limits<uint64_t>::max();

struct ScheduleCursor {
    std::string_view schedule_name;       // borrowed from the loaded program
    const NpcSchedule* schedule = nullptr;  // the running schedule, in the loaded program
    uint64_t index = 0;                   // the item the NPC is at or walking to
    uint64_t next_time = kNoNextItem;     // start time of item index + 1, or kNoNextItem at the last
    bool has_arrived = false;
};

}  // namespace t2
