// Duration and clock texts from random bytes: the parsers never crash, a duration never exceeds
// 2^63 - 1 seconds, and what reads writes back to a text that reads as the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "t2/facts/date_time.hpp"
#include "t2/facts/fact_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto seconds = t2::parse_date_time(text)) {
        if (*seconds > t2::kMaxDuration) std::abort();
        auto again = t2::parse_date_time(std::to_string(*seconds) + "s");
        if (!again || *again != *seconds) std::abort();
    } else {
        // Every failure has its texts.
        if (seconds.error().message().empty() || seconds.error().label().empty()) std::abort();
        (void)seconds.error().notes();
    }
    if (auto seconds = t2::parse_day_time(text)) {
        if (*seconds >= t2::kSecondsPerDay || *seconds % 60 != 0) std::abort();
        auto again = t2::parse_day_time(t2::format_day_time(*seconds));
        if (!again || *again != *seconds) std::abort();
    } else if (seconds.error().message().empty() || seconds.error().label().empty()) {
        std::abort();
    }
    (void)t2::parse_day_of_the_week(text);
    (void)t2::parse_season(text);
    for (auto parser : {t2::FactParser::DayOfTheWeek, t2::FactParser::Season, t2::FactParser::DateTime,
                        t2::FactParser::DayTime}) {
        auto fact = t2::parse_fact_value(parser, std::string(text));
        if (fact && !fact->if_i64()) std::abort();
    }
    return 0;
}
