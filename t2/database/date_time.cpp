/*
 * Splits game seconds into a 12-hour clock time: 46860 gives hour 13 and minute 1, shown as
 * "1:01pm", and hour 0 shows as 12.
 */
#include "t2/database/date_time.hpp"

namespace t2 {

std::string format_day_time(uint64_t seconds) {
    uint64_t hour = (seconds / 3600) % 24;
    uint64_t minute = (seconds % 3600) / 60;
    uint64_t shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    std::string out = std::to_string(shown) + ':';
    if (minute < 10) out += '0';
    out += std::to_string(minute);
    out += hour < 12 ? "am" : "pm";
    return out;
}

}  // namespace t2
