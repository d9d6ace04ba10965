/*
 * Parses the dialogue's time texts: durations such as "1h 30n" into seconds, clock times such as
 * "9:30pm" into seconds since midnight, and day and season names into indices. It also supplies
 * the debug, message, label and note texts of the two error types. A duration is cut into pieces
 * at spaces; `piece_seconds` turns each piece into seconds through the unit table, and the running
 * total is checked against `kMaxDuration`. A clock time is trimmed, split at its am/pm suffix and
 * its colon, and read with `parse_unsigned`.
 */
#include "t2/facts/date_time.hpp"

#include <vector>

#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/debug_text.hpp"
#include "anvil/util/utf8_scan.hpp"
#include "t2/diagnostics/list_names.hpp"

namespace t2 {

namespace {

using anvil::stdlib::utf8::is_white_space;

// One accepted spelling of a unit and the number of seconds it stands for.
struct Signifier {
    std::string_view text;
    uint64_t seconds;
};

// Lookup is exact, so only the spellings listed here are accepted: "Hour" is accepted but "HOUR"
// and "hr" are not. "n" is the minute and "m" or "month" counts `kSecondsPerSeason` seconds.
constexpr Signifier kSignifiers[] = {
    {"s", 1},        {"S", 1},        {"sec", 1},      {"Sec", 1},      {"second", 1},   {"Second", 1},
    {"n", 60},       {"N", 60},       {"min", 60},     {"Min", 60},     {"minute", 60},  {"Minute", 60},
    {"h", 3600},     {"H", 3600},     {"hour", 3600},  {"Hour", 3600},
    {"d", kSecondsPerDay},   {"D", kSecondsPerDay},   {"day", kSecondsPerDay},   {"Day", kSecondsPerDay},
    {"w", kSecondsPerWeek},  {"W", kSecondsPerWeek},  {"week", kSecondsPerWeek},  {"Week", kSecondsPerWeek},
    {"m", kSecondsPerSeason}, {"M", kSecondsPerSeason}, {"month", kSecondsPerSeason}, {"Month", kSecondsPerSeason},
    {"y", kSecondsPerYear},  {"Y", kSecondsPerYear},  {"year", kSecondsPerYear},  {"Year", kSecondsPerYear},
};

// The letters a misspelt unit is compared with, in this order.
const std::vector<std::string>& suggested_signifiers() {
    // This order feeds both `suggestion` and the "expected:" note, which lists_names renders as
    // `y`, `m`, `d`, `h`, `n`, or `s`.
    static const std::vector<std::string> letters = {"y", "m", "d", "h", "n", "s"};
    return letters;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True when the text holds nothing but Unicode white space.
bool only_white_space(std::string_view text) {
    // Empty text passes this check, so `parse_date_time` reports "" as DateTimeEmpty, just like a
    // text that is only blanks.
    for (size_t pos = 0; pos < text.size();) {
        anvil::util::Utf8Char c = anvil::util::decode_utf8_at(text, pos);
        if (!is_white_space(c.code_point)) return false;
        pos += c.length;
    }
    return true;
}

// Trailing Unicode white space is stripped whole characters at a time, decoding from the end.
std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        auto last = anvil::stdlib::utf8::decode_last(text);
        if (!is_white_space(last.code_point)) break;
        text.remove_suffix(last.length);
    }
    return text;
}

// Strips leading white space first, then hands the rest to `trim_end`.
std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        auto first = anvil::stdlib::utf8::decode_first(text);
        if (!is_white_space(first.code_point)) break;
        text.remove_prefix(first.length);
    }
    return trim_end(text);
}

// An unsigned decimal with an optional leading "+", failing at the first bad byte or overflow in
// reading order.
anvil::Result<uint64_t, IntErrorKind> parse_unsigned(std::string_view text) {
    if (text.empty()) return anvil::unexpected(IntErrorKind::Empty);
    // "+7" gives 7; "-7" keeps its sign and fails as InvalidDigit on the '-', just as "+" or "-"
    // alone does.
    if (text[0] == '+' || text[0] == '-') {
        if (text.size() == 1) return anvil::unexpected(IntErrorKind::InvalidDigit);
        if (text[0] == '+') text.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return anvil::unexpected(IntErrorKind::InvalidDigit);
        // Overflow is checked per digit, so "18446744073709551616x" fails as PosOverflow at its
        // last digit before the 'x' is reached.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, uint64_t(c - '0'), &value))
            return anvil::unexpected(IntErrorKind::PosOverflow);
    }
    return value;
}

using DateCode = DateTimeError::Code;

// The seconds of one piece, such as "12h".
anvil::Result<uint64_t, DateTimeError> piece_seconds(std::string_view piece) {
    // Only leading digits count as the number: "h" fails as NoNumberGiven, "12" as
    // NoTimeSignifierGiven, and in "1h2" the unit is "h2", which is unexpected.
    size_t digits = 0;
    while (digits < piece.size() && is_ascii_digit(piece[digits])) ++digits;
    if (digits == 0) return anvil::unexpected(DateTimeError(DateCode::NoNumberGiven));
    if (digits == piece.size()) return anvil::unexpected(DateTimeError(DateCode::NoTimeSignifierGiven));
    std::string_view signifier = piece.substr(digits);
    const Signifier* unit = nullptr;
    for (const Signifier& s : kSignifiers) {
        if (s.text == signifier) {
            unit = &s;
            break;
        }
    }
    if (!unit) return anvil::unexpected(DateTimeError(DateCode::UnexpectedTimeSignifier, std::string(signifier)));
    // The unit is checked before the number is read, so a bad unit is reported even when the
    // number overflows.
    uint64_t number = 0;
    for (char c : piece.substr(0, digits)) {
        if (__builtin_mul_overflow(number, 10, &number) || __builtin_add_overflow(number, uint64_t(c - '0'), &number))
            return anvil::unexpected(DateTimeError(DateCode::DurationTooLong));
    }
    uint64_t seconds;
    // For "90n" the piece is 90 × 60 = 5400 seconds; the product must neither overflow nor exceed
    // `kMaxDuration`.
    if (__builtin_mul_overflow(number, unit->seconds, &seconds) || seconds > kMaxDuration)
        return anvil::unexpected(DateTimeError(DateCode::DurationTooLong));
    return seconds;
}

std::string_view int_error_debug(IntErrorKind kind) {
    switch (kind) {
        case IntErrorKind::Empty: return "Empty";
        case IntErrorKind::InvalidDigit: return "InvalidDigit";
        case IntErrorKind::PosOverflow: return "PosOverflow";
    }
    return "Empty";
}

}  // namespace

// Debug names match the error codes; UnexpectedTimeSignifier also shows its signifier, quoted by
// `debug_quoted`.
std::string DateTimeError::debug() const {
    switch (code) {
        case Code::DateTimeEmpty: return "DateTimeEmpty";
        case Code::UnexpectedNewline: return "UnexpectedNewline";
        case Code::UnexpectedTimeSignifier:
            return "UnexpectedTimeSignifier(" + anvil::util::debug_quoted(signifier) + ")";
        case Code::NoTimeSignifierGiven: return "NoTimeSignifierGiven";
        case Code::NoNumberGiven: return "NoNumberGiven";
        case Code::DurationTooLong: return "DurationTooLong";
    }
    return "DateTimeEmpty";
}

std::string DateTimeError::message() const {
    switch (code) {
        case Code::DateTimeEmpty: return "date_time string cannot be empty";
        case Code::UnexpectedNewline: return "unexpected newline in date_time";
        case Code::UnexpectedTimeSignifier: return "unexpected signifier `" + signifier + "` in date_time";
        case Code::NoTimeSignifierGiven: return "no time signifier in date_time";
        case Code::NoNumberGiven: return "no number in date_time";
        case Code::DurationTooLong: return "date_time duration is too long";
    }
    return {};
}

std::string DateTimeError::label() const {
    switch (code) {
        case Code::DateTimeEmpty: return "date_time string cannot be empty or only whitespace";
        case Code::UnexpectedNewline: return "unexpected newline (`\\r` or `\\n`) in date_time";
        case Code::UnexpectedTimeSignifier: return "variant `" + signifier + "` not found in `time_signifiers`";
        case Code::NoTimeSignifierGiven: return "no time signifier in date_time";
        case Code::NoNumberGiven: return "no number in date_time";
        case Code::DurationTooLong: return "this duration is longer than 9223372036854775807 seconds";
    }
    return {};
}

// A newline gets a removal hint; an unexpected unit may get a suggestion from the six letters,
// then always the list of them; every other code gets no notes.
std::vector<std::string> DateTimeError::notes() const {
    if (code == Code::UnexpectedNewline) return {"help: remove the newline"};
    if (code != Code::UnexpectedTimeSignifier) return {};
    std::vector<std::string> notes;
    if (auto help = suggestion(signifier, suggested_signifiers())) notes.push_back(std::move(*help));
    notes.push_back("expected: " + list_names(suggested_signifiers()));
    return notes;
}

std::string_view int_error_text(IntErrorKind kind) {
    switch (kind) {
        case IntErrorKind::Empty: return "cannot parse integer from empty string";
        case IntErrorKind::InvalidDigit: return "invalid digit found in string";
        case IntErrorKind::PosOverflow: return "number too large to fit in target type";
    }
    return {};
}

std::string DayTimeError::debug() const {
    auto with_error = [&](std::string_view name) {
        // CannotParseHours and CannotParseMinutes show the number error's kind nested inside, for
        // example CannotParseHours(ParseIntError { kind: Empty }).
        return std::string(name) + "(ParseIntError { kind: " + std::string(int_error_debug(number_error)) + " })";
    };
    switch (code) {
        case Code::DayTimeEmpty: return "DayTimeEmpty";
        case Code::NoAmPmSpecified: return "NoAmPmSpecified";
        case Code::CannotParseHours: return with_error("CannotParseHours");
        case Code::CannotParseMinutes: return with_error("CannotParseMinutes");
        case Code::HourCountTooHigh: return "HourCountTooHigh";
        case Code::MinuteCountTooHigh: return "MinuteCountTooHigh";
        case Code::HourCannotBeZero: return "HourCannotBeZero";
    }
    return "DayTimeEmpty";
}

std::string DayTimeError::message() const {
    switch (code) {
        case Code::DayTimeEmpty: return "day_time string cannot be empty";
        case Code::NoAmPmSpecified: return "no `am` or `pm` specified";
        case Code::CannotParseHours: return "could not parse hours";
        case Code::CannotParseMinutes: return "could not parse minutes";
        case Code::HourCountTooHigh: return "hour count too high";
        case Code::MinuteCountTooHigh: return "minute count too high";
        case Code::HourCannotBeZero: return "hour count cannot be zero";
    }
    return {};
}

std::string DayTimeError::label() const {
    switch (code) {
        // The clock text's own label names "date_time".
        case Code::DayTimeEmpty: return "date_time string cannot be empty or only whitespace";
        case Code::NoAmPmSpecified: return "no am/pm suffix specified";
        // The cause comes from `int_error_text`, so an empty hour reads "cannot parse hours
        // because cannot parse integer from empty string".
        case Code::CannotParseHours: return "cannot parse hours because " + std::string(int_error_text(number_error));
        case Code::CannotParseMinutes:
            return "cannot parse minutes because " + std::string(int_error_text(number_error));
        case Code::HourCountTooHigh: return "hour count cannot be higher than 12";
        case Code::MinuteCountTooHigh: return "minute count must be less than or equal to 60";
        case Code::HourCannotBeZero: return "hour must be greater than 0";
    }
    return {};
}

anvil::Result<uint64_t, DateTimeError> parse_date_time(std::string_view text) {
    // Blank text is rejected up front, so a text made only of separators never comes back as a
    // zero duration.
    if (only_white_space(text)) return anvil::unexpected(DateTimeError(DateCode::DateTimeEmpty));
    uint64_t total = 0;
    // Pieces are cut at blanks and parsed as they are reached, so a bad piece fails before a line
    // break further on is seen.
    auto add_piece = [&](std::string_view piece) -> anvil::Result<void, DateTimeError> {
        piece = trim_end(piece);
        if (piece.empty()) return {};
        uint64_t seconds = ANVIL_TRY(piece_seconds(piece));
        // The total is checked after each piece: "1h 30n" adds 3600 and 1800 to give 5400.
        if (__builtin_add_overflow(total, seconds, &total) || total > kMaxDuration)
            return anvil::unexpected(DateTimeError(DateCode::DurationTooLong));
        return {};
    };
    size_t piece_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') return anvil::unexpected(DateTimeError(DateCode::UnexpectedNewline));
        if (c == ' ') {
            ANVIL_TRY(add_piece(text.substr(piece_start, i - piece_start)));
            piece_start = i + 1;
        }
    }
    // The text after the last space is the final piece, and it is the whole text when there is no
    // space.
    ANVIL_TRY(add_piece(text.substr(piece_start)));
    return total;
}

// "12:30am" gives 1800, "12pm" gives 43200, "1:05pm" gives 13 × 3600 + 300 = 47100. The suffix is
// lowercase only, so "9PM" fails as NoAmPmSpecified.
anvil::Result<uint64_t, DayTimeError> parse_day_time(std::string_view text) {
    using Code = DayTimeError::Code;
    text = trim(text);
    if (text.empty()) return anvil::unexpected(DayTimeError(Code::DayTimeEmpty));
    bool am = text.ends_with("am");
    if ((!am && !text.ends_with("pm")) || text.size() <= 1) return anvil::unexpected(DayTimeError(Code::NoAmPmSpecified));
    // The clock part is not trimmed again, so "9 pm" leaves hour text "9 ", which fails as
    // CannotParseHours with InvalidDigit.
    std::string_view clock = text.substr(0, text.size() - 2);
    size_t colon = clock.find(':');
    std::string_view hour_text = clock.substr(0, colon);
    // Without a colon the minutes are 0; "9:pm" has empty minute text and fails as
    // CannotParseMinutes with Empty.
    std::string_view minute_text = colon == std::string_view::npos ? std::string_view("0") : clock.substr(colon + 1);
    // Both numbers are parsed before their ranges are checked, so a bad minute text is reported
    // even when the hour is 0 or over 12.
    auto hours = parse_unsigned(hour_text);
    if (!hours) return anvil::unexpected(DayTimeError(Code::CannotParseHours, hours.error()));
    auto minutes = parse_unsigned(minute_text);
    if (!minutes) return anvil::unexpected(DayTimeError(Code::CannotParseMinutes, minutes.error()));
    if (*hours == 0) return anvil::unexpected(DayTimeError(Code::HourCannotBeZero));
    if (*hours > 12) return anvil::unexpected(DayTimeError(Code::HourCountTooHigh));
    if (*minutes >= 60) return anvil::unexpected(DayTimeError(Code::MinuteCountTooHigh));
    uint64_t hour = *hours;
    // Converts to a 24-hour count: 12am is hour 0, 12pm stays 12, and any other pm hour gains 12.
    if (am && hour == 12) hour = 0;
    if (!am && hour != 12) hour += 12;
    return hour * 3600 + *minutes * 60;
}

namespace {

template <size_t N>
std::vector<std::string> name_list(const std::array<std::string_view, N>& names) {
    // Copies the fixed names into owned strings for `UnexpectedVariant`'s list of expected names.
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

anvil::Result<uint8_t, UnexpectedVariant> parse_day_of_the_week(std::string_view text) {
    // The day's position in `kDayNames` is its code; matching is exact and case-sensitive.
    for (size_t i = 0; i < kDayNames.size(); ++i)
        if (kDayNames[i] == text) return uint8_t(i);
    return anvil::unexpected(UnexpectedVariant("day", std::string(text), name_list(kDayNames)));
}

anvil::Result<uint8_t, UnexpectedVariant> parse_season(std::string_view text) {
    for (size_t i = 0; i < kSeasonNames.size(); ++i)
        if (kSeasonNames[i] == text) return uint8_t(i);
    // "autumn" is also accepted as season 2 when the loop finds no match, but the error's expected
    // list shows only `kSeasonNames`.
    if (text == "autumn") return uint8_t(2);
    return anvil::unexpected(UnexpectedVariant("season", std::string(text), name_list(kSeasonNames)));
}

}  // namespace t2
