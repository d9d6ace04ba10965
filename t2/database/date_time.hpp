#pragma once
// Game-time texts.

#include <cstdint>
#include <string>

namespace t2 {

// The clock time of a count of game seconds, for messages: "12:00am", "1:01pm"; seconds are
// dropped and whole days wrap.
std::string format_day_time(uint64_t seconds);

}  // namespace t2
