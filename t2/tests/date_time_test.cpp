/*
 * Tests the text parsers for game time: durations built from number-and-signifier pieces, clock
 * times with an am/pm suffix, and day and season names. The tests also check the error codes,
 * messages, labels and notes each failure carries. Duration cases cover signifier spellings, white
 * space, overflow at 2^63 - 1 seconds, and which error wins when several apply. Clock cases cover
 * 12am and 12pm, signs and leading zeros, range limits, and the round trip through
 * format_day_time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/facts/date_time.hpp"

using namespace t2;

namespace {

using DCode = DateTimeError::Code;
using TCode = DayTimeError::Code;

}  // namespace

// Pieces are split at spaces and their seconds added, so "1d 12h" is 86400 + 12 × 3600 = 129600.
// "n" is minutes (90n = 5400), "m" is 4 weeks or 2419200 seconds, and "y" is 4 of those, 9676800.
// In the long row each word appears in both a lower-case and a capitalised spelling, so the
// expected sum doubles the word values. The upper-case letters are counted once each.
TEST(DateTime, DurationsSumTheirPieces) {
    struct Case {
        std::string text;
        uint64_t seconds;
    };
    // The largest accepted total is 2^63 - 1 seconds, whether it is written as one number or
    // reached exactly by a sum.
    const Case cases[] = {
        {"1d 12h", 129600},
        {"90n", 5400},
        {"1w 1d", 691200},
        {" 2d ", 172800},
        {"2d\t", 172800},  // trailing white space of a piece is ignored
        {"1m", 2419200},
        {"1n", 60},
        {"1Day", 86400},
        {"1y", 9676800},
        {"3Second  2Minute", 123},
        {"0s", 0},
        {"1sec 1Sec 1min 1Min 1hour 1Hour 1week 1Week 1month 1Month 1year 1Year 1S 1N 1H 1D 1W 1M 1Y",
         2 * (1 + 60 + 3600 + 604800 + 2419200 + 9676800) + 1 + 60 + 3600 + 86400 + 604800 + 2419200 + 9676800},
        {"9223372036854775807s", 9223372036854775807ull},
        {"9223372036854775806s 1s", 9223372036854775807ull},
    };
    // ASSERT stops at the first text that fails to parse and prints the error's debug form.
    for (const Case& c : cases) {
        auto parsed = parse_date_time(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().debug();
        EXPECT_EQ(*parsed, c.seconds) << c.text;
    }
}

// Emptiness, Unicode white space included, is reported before any newline, and a bad signifier in
// the first piece is reported before a later newline. A leading space is skipped but a leading tab
// is not, so "\t5d" has no number, and a minus sign does not count as a number either. "5 d"
// splits into "5", which lacks a signifier. Only signifier errors keep text. Overflow is caught in
// the number itself ("99…9d"), in the product ("2000000000000y" passes 2^63 - 1 only once
// multiplied by 9676800) and in the running sum.
TEST(DateTime, FailuresNameTheFirstProblemInReadingOrder) {
    struct Case {
        std::string text;
        DCode code;
        std::string signifier;
    };
    const Case cases[] = {
        {"", DCode::DateTimeEmpty, ""},
        {"  ", DCode::DateTimeEmpty, ""},
        {"\xe3\x80\x80\n", DCode::DateTimeEmpty, ""},  // Unicode white space only
        {"2d\n", DCode::UnexpectedNewline, ""},
        {"2d\r1h", DCode::UnexpectedNewline, ""},
        {"2x 1d\n", DCode::UnexpectedTimeSignifier, "x"},  // the piece is parsed at its blank first
        {"5", DCode::NoTimeSignifierGiven, ""},
        {"5 d", DCode::NoTimeSignifierGiven, ""},
        {"d5", DCode::NoNumberGiven, ""},
        {"-5d", DCode::NoNumberGiven, ""},
        {"\t5d", DCode::NoNumberGiven, ""},
        {"5days", DCode::UnexpectedTimeSignifier, "days"},
        {"5q", DCode::UnexpectedTimeSignifier, "q"},
        {"3dd", DCode::UnexpectedTimeSignifier, "dd"},
        {"1DAY", DCode::UnexpectedTimeSignifier, "DAY"},
        // Beyond 2^63 - 1 seconds, whether in the number, a product or the sum.
        {"18446744073709551616s", DCode::DurationTooLong, ""},
        {"99999999999999999999999999d", DCode::DurationTooLong, ""},
        {"9223372036854775807s 1s", DCode::DurationTooLong, ""},
        {"9223372036854775808s", DCode::DurationTooLong, ""},
        {"2000000000000y", DCode::DurationTooLong, ""},
        {"1906285556559y", DCode::DurationTooLong, ""},  // wraps to 579584 in 64 bits
    };
    for (const Case& c : cases) {
        auto parsed = parse_date_time(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text << " gave " << *parsed;
        EXPECT_EQ(parsed.error().code, c.code) << c.text << ": " << parsed.error().debug();
        EXPECT_EQ(parsed.error().signifier, c.signifier) << c.text;
    }
}

// Each code has a fixed message and label. A "did you mean" help note appears for "dd" but not for
// "days" or "q", and it comes before the note listing the expected signifiers. Every DateTimeError
// reports the type name "DateTimeError" and error severity.
TEST(DateTime, ErrorTextsAndSuggestions) {
    using V = std::vector<std::string>;
    struct Case {
        DateTimeError error;
        std::string message, label;
        V notes;
    };
    const std::string expected = "expected: `y`, `m`, `d`, `h`, `n`, or `s`";
    const Case cases[] = {
        {DateTimeError(DCode::DateTimeEmpty), "date_time string cannot be empty",
         "date_time string cannot be empty or only whitespace", {}},
        {DateTimeError(DCode::UnexpectedNewline), "unexpected newline in date_time",
         "unexpected newline (`\\r` or `\\n`) in date_time", {"help: remove the newline"}},
        {parse_date_time("3dd").error(), "unexpected signifier `dd` in date_time",
         "variant `dd` not found in `time_signifiers`", {"help: did you mean `d`", expected}},
        {parse_date_time("5days").error(), "unexpected signifier `days` in date_time",
         "variant `days` not found in `time_signifiers`", {expected}},
        {parse_date_time("5q").error(), "unexpected signifier `q` in date_time",
         "variant `q` not found in `time_signifiers`", {expected}},
        {DateTimeError(DCode::NoTimeSignifierGiven), "no time signifier in date_time", "no time signifier in date_time",
         {}},
        {DateTimeError(DCode::NoNumberGiven), "no number in date_time", "no number in date_time", {}},
        {DateTimeError(DCode::DurationTooLong), "date_time duration is too long",
         "this duration is longer than 9223372036854775807 seconds", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.type_name(), "DateTimeError");
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.label(), c.label);
        EXPECT_EQ(c.error.notes(), c.notes) << c.message;
        EXPECT_EQ(c.error.severity(), Severity::Error);
    }
    // debug() writes the code name followed by the quoted signifier in parentheses.
    EXPECT_EQ(parse_date_time("3x").error().debug(), "UnexpectedTimeSignifier(\"x\")");
}

// Seconds start at 12am = 0, with 12pm = 43200. "7:05pm" is (7 + 12) × 3600 + 5 × 60 = 68700.
// Surrounding white space is trimmed, and hours and minutes may carry a plus sign and leading
// zeros, so "+7:+5am" gives 7 × 3600 + 5 × 60 = 25500.
TEST(DayTime, ClockTimes) {
    struct Case {
        std::string text;
        uint64_t seconds;
    };
    const Case cases[] = {
        {"12am", 0},       {"12:30am", 1800}, {"7:05pm", 68700}, {"12pm", 43200},   {"7:30pm", 70200},
        {"7pm", 68400},    {" 7pm\n", 68400}, {"+7:+5am", 25500}, {"11:59pm", 86340}, {"1am", 3600},
        {"007:00am", 25200},
    };
    for (const Case& c : cases) {
        auto parsed = parse_day_time(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().debug();
        EXPECT_EQ(*parsed, c.seconds) << c.text;
    }
}

// The suffix is checked first and must be lower-case "am" or "pm" at the very end, so "7:30PM" and
// "m" fail there before any digits are read. Hours are checked next, then minutes, then the range
// limits. A space before the suffix stays in the number text and makes it invalid. A minus sign is
// refused although a plus sign is accepted. Labels embed the integer-parse reason, and no day-time
// error carries notes.
TEST(DayTime, Failures) {
    struct Case {
        std::string text;
        TCode code;
        std::string label;
    };
    const Case cases[] = {
        {"", TCode::DayTimeEmpty, "date_time string cannot be empty or only whitespace"},
        {"  \t", TCode::DayTimeEmpty, "date_time string cannot be empty or only whitespace"},
        {"7:30PM", TCode::NoAmPmSpecified, "no am/pm suffix specified"},
        {"7:30", TCode::NoAmPmSpecified, "no am/pm suffix specified"},
        {"m", TCode::NoAmPmSpecified, "no am/pm suffix specified"},
        {"7:30 pm", TCode::CannotParseMinutes, "cannot parse minutes because invalid digit found in string"},
        {"7 pm", TCode::CannotParseHours, "cannot parse hours because invalid digit found in string"},
        {"am", TCode::CannotParseHours, "cannot parse hours because cannot parse integer from empty string"},
        {":30am", TCode::CannotParseHours, "cannot parse hours because cannot parse integer from empty string"},
        {"+am", TCode::CannotParseHours, "cannot parse hours because invalid digit found in string"},
        {"-7am", TCode::CannotParseHours, "cannot parse hours because invalid digit found in string"},
        {"7:am", TCode::CannotParseMinutes, "cannot parse minutes because cannot parse integer from empty string"},
        {"18446744073709551616am", TCode::CannotParseHours,
         "cannot parse hours because number too large to fit in target type"},
        {"0am", TCode::HourCannotBeZero, "hour must be greater than 0"},
        {"13pm", TCode::HourCountTooHigh, "hour count cannot be higher than 12"},
        {"7:60am", TCode::MinuteCountTooHigh, "minute count must be less than or equal to 60"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_day_time(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().code, c.code) << c.text << ": " << parsed.error().debug();
        EXPECT_EQ(parsed.error().label(), c.label) << c.text;
        EXPECT_TRUE(parsed.error().notes().empty());
    }
    // debug() shows the code wrapping the integer-parse error it came from.
    EXPECT_EQ(parse_day_time("7:30 pm").error().debug(), "CannotParseMinutes(ParseIntError { kind: InvalidDigit })");
}

TEST(DayTime, Messages) {
    const std::pair<TCode, std::string> cases[] = {
        {TCode::DayTimeEmpty, "day_time string cannot be empty"},
        {TCode::NoAmPmSpecified, "no `am` or `pm` specified"},
        {TCode::CannotParseHours, "could not parse hours"},
        {TCode::CannotParseMinutes, "could not parse minutes"},
        {TCode::HourCountTooHigh, "hour count too high"},
        {TCode::MinuteCountTooHigh, "minute count too high"},
        {TCode::HourCannotBeZero, "hour count cannot be zero"},
    };
    // message() depends only on the code, so errors built directly from each code are enough here.
    for (const auto& [code, message] : cases) EXPECT_EQ(DayTimeError(code).message(), message);
}

// Names match in lower case only and map to zero-based indexes, Monday 0 through Sunday 6, with
// "fall" and "autumn" sharing index 2. A refusal carries the kind of name, the text found and the
// accepted values, and for seasons that list has "fall" but not "autumn".
TEST(DayAndSeasonNames, IndexesAndRefusals) {
    EXPECT_EQ(*parse_day_of_the_week("monday"), 0);
    EXPECT_EQ(*parse_day_of_the_week("sunday"), 6);
    EXPECT_EQ(*parse_season("spring"), 0);
    EXPECT_EQ(*parse_season("fall"), 2);
    EXPECT_EQ(*parse_season("autumn"), 2);
    EXPECT_EQ(*parse_season("winter"), 3);

    auto monday = parse_day_of_the_week("Monday");
    ASSERT_FALSE(monday.has_value());
    EXPECT_EQ(monday.error().kind, "day");
    EXPECT_EQ(monday.error().found, "Monday");
    EXPECT_EQ(monday.error().possible_values.size(), 7u);

    auto autumn = parse_season("Autumn");
    ASSERT_FALSE(autumn.has_value());
    EXPECT_EQ(autumn.error().kind, "season");
    EXPECT_EQ(autumn.error().possible_values, (std::vector<std::string>{"spring", "summer", "fall", "winter"}));
}

// format_day_time takes the seconds modulo one day and drops leftover seconds. So 86400 prints
// "12:00am", 21659 prints "6:00am", and 46860, which is 13 h 1 min, prints "1:01pm". The loop
// steps through the day 7 minutes at a time, 206 samples, and requires each printed text to parse
// back to the same seconds.
TEST(DayTime, ClockTextsForMessages) {
    EXPECT_EQ(format_day_time(0), "12:00am");
    EXPECT_EQ(format_day_time(43200), "12:00pm");
    EXPECT_EQ(format_day_time(46860), "1:01pm");
    EXPECT_EQ(format_day_time(86400), "12:00am");
    EXPECT_EQ(format_day_time(21600 + 59), "6:00am");
    EXPECT_EQ(format_day_time(UINT64_MAX), format_day_time(UINT64_MAX % 86400));
    // Every clock text written reads back as the same time of day.
    for (uint64_t minute = 0; minute < 24 * 60; minute += 7) {
        auto back = parse_day_time(format_day_time(minute * 60));
        ASSERT_TRUE(back.has_value()) << format_day_time(minute * 60);
        EXPECT_EQ(*back, minute * 60);
    }
}
