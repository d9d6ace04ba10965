#pragma once
// How dialogue sources give world facts: the one fact entry of a write or requirement table
// (the fact name as key, its value beside it), the parsers that turn a text value such as a
// season name or a time text into a number, and the operators of fact writes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/facts/template_string.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/diagnostics/error.hpp"
#include "t2/json/json_tree.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

// In this order: the index is the parser's code (a requirement or write without one stores 4).
enum class FactParser : uint8_t { DayOfTheWeek = 0, Season = 1, DateTime = 2, DayTime = 3 };
inline constexpr uint8_t kNoFactParser = 4;

// "day_of_the_week", "season", "date_time", "day_time": the names the sources use.
std::string_view fact_parser_source_name(FactParser parser);
// "DayOfTheWeek", "Season", "DateTime", "DayTime": the names the runtime's records use.
inline constexpr std::array<std::string_view, 4> kFactParserVariantNames = {"DayOfTheWeek", "Season", "DateTime",
                                                                          "DayTime"};
inline std::string_view fact_parser_variant_name(FactParser parser) { return kFactParserVariantNames[size_t(parser)]; }

enum class WriteOperator : uint8_t { Set = 0, Add = 1, Subtract = 2 };

// "Set", "Add", "Subtract": the JSON names.
std::string_view write_operator_name(WriteOperator op);

// The fact entry of a write or requirement: the fact name and the value, both templates.
struct FactEntry {
    Template name;
    Template value;
};

// The nearest 32-bit float of a source number, or none when it is not finite or would round to
// an infinity.
std::optional<float> finite_f32(double value);

// Reads the one entry left in the table (taking it and any others out). The problems found are
// returned, in the order found, for the caller to record: `WorldFactNotPresent` at the table, an
// `UnexpectedProperty` per further entry, a `TemplateParseError` at the key or the text value,
// and `MismatchedTypes` for an array or table value ("world fact value") or a float that is not
// finite or does not fit a 32-bit float ("finite number").
anvil::Result<FactEntry, std::vector<ErrorRecord>> toml_to_world_fact(PropertyTable& table);

// A parser's source name; also a name of 18 or more bytes that ends with "was_last_spoken_to"
// gives `DateTime`. Anything else is `UnexpectedVariant` of kind "parser".
anvil::Result<FactParser, UnexpectedVariant> parse_fact_parser(std::string_view text);

// The I64 value of a text by its parser: a day or season name times its length in seconds, a
// duration, a clock time. A failure is the parser's error (`UnexpectedVariant`, `DateTimeError`
// or `DayTimeError`).
anvil::Result<WorldFact, std::unique_ptr<T2Error>> parse_fact_value(FactParser parser, std::string text);

// "=" and "==", "+" and "+=", "-" and "-="; anything else is `UnexpectedVariant` of kind
// "operator".
anvil::Result<WriteOperator, UnexpectedVariant> parse_write_operator(std::string_view text);

// The JSON form: "Set", "Add" or "Subtract", also as {"Set": null}.
anvil::Result<WriteOperator, JsonShapeError> deserialize_write_operator(JsonRef value);

}  // namespace t2
