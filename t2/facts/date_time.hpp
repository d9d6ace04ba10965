#pragma once
// Game-time texts: durations ("1d 12h"), clock times ("7:05pm"), day and season names, and the
// clock text written in messages. Game time is a count of seconds: a day is 86400, a week 7 days,
// a month (one season) 28 days and a year four seasons.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/diagnostics/error.hpp"
#include "t2/diagnostics/errors.hpp"

namespace t2 {

inline constexpr uint64_t kSecondsPerDay = 86400;
inline constexpr uint64_t kSecondsPerWeek = 604800;
inline constexpr uint64_t kSecondsPerSeason = 2419200;
inline constexpr uint64_t kSecondsPerYear = 9676800;
// The longest duration a text may give: game time never wraps.
inline constexpr uint64_t kMaxDuration = 9223372036854775807ull;

// "monday" … "sunday", index 0 to 6.
inline constexpr std::array<std::string_view, 7> kDayNames = {"monday", "tuesday", "wednesday", "thursday",
                                                              "friday", "saturday", "sunday"};
// "spring" … "winter", index 0 to 3 ("autumn" is also read as 2, but never offered).
inline constexpr std::array<std::string_view, 4> kSeasonNames = {"spring", "summer", "fall", "winter"};

// Why a duration text failed.
class DateTimeError final : public T2Error {
public:
    enum class Code : uint8_t {
        DateTimeEmpty = 0,
        UnexpectedNewline = 1,
        UnexpectedTimeSignifier = 2,  // carries the signifier
        NoTimeSignifierGiven = 3,
        NoNumberGiven = 4,
        DurationTooLong = 5,  // more than 2^63 - 1 seconds, or a number beyond 64 bits
    };

    explicit DateTimeError(Code code, std::string signifier = {}) : code(code), signifier(std::move(signifier)) {}

    std::string_view type_name() const override { return "DateTimeError"; }
    std::string debug() const override;
    std::string message() const override;
    std::string label() const override;
    std::vector<std::string> notes() const override;

    Code code;
    std::string signifier;
};

// Why an unsigned decimal number did not read.
enum class IntErrorKind : uint8_t { Empty, InvalidDigit, PosOverflow };
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
std::string_view int_error_text(IntErrorKind kind);

// Why a clock text failed.
class DayTimeError final : public T2Error {
public:
    enum class Code : uint8_t {
        DayTimeEmpty = 0,
        NoAmPmSpecified = 1,
        CannotParseHours = 2,    // carries the number error
        CannotParseMinutes = 3,  // carries the number error
        HourCountTooHigh = 4,
        MinuteCountTooHigh = 5,
        HourCannotBeZero = 6,
    };

    explicit DayTimeError(Code code, IntErrorKind number_error = IntErrorKind::Empty)
        : code(code), number_error(number_error) {}

    std::string_view type_name() const override { return "DayTimeError"; }
    std::string debug() const override;
    std::string message() const override;
    std::string label() const override;

    Code code;
    IntErrorKind number_error;
};

// A duration: pieces cut at blanks, each a number and a unit ("s", "n", "h", "d", "w", "m", "y"
// and their spelled-out forms), summed. At most 2^63 - 1 seconds.
anvil::Result<uint64_t, DateTimeError> parse_date_time(std::string_view text);

// A clock time with "am" or "pm": seconds since midnight.
anvil::Result<uint64_t, DayTimeError> parse_day_time(std::string_view text);

// A day name: its index 0 to 6, or `UnexpectedVariant` of kind "day".
anvil::Result<uint8_t, UnexpectedVariant> parse_day_of_the_week(std::string_view text);
// A season name: its index 0 to 3, or `UnexpectedVariant` of kind "season".
anvil::Result<uint8_t, UnexpectedVariant> parse_season(std::string_view text);

}  // namespace t2
