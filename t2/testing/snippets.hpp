#pragma once
// Small TOML texts read into property tables for tests of the compile steps, the diagnostics
// they record described against the text, and a text form of compiled records for comparisons
// and goldens.

#include <string>
#include <string_view>
#include <vector>

#include "t2/action/action.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/schedule/schedule.hpp"
#include "t2/database/requirement.hpp"
#include "t2/facts/template_string.hpp"
#include "t2/database/write.hpp"
#include "t2/diagnostics/error.hpp"
#include "t2/source/property_access.hpp"

namespace t2::test_support {

inline constexpr FileId kSnippetFile = 7;

// The text read as a root table of kind `table_kind`; a text that does not read stops the program.
PropertyTable snippet_table(std::string_view text, std::string table_kind);

// "Kind@where: label", where is "table" for the span `table` or else the text at the span in
// backticks.
std::string describe_record(const ErrorRecord& record, std::string_view text, SourceSpan table);
std::vector<std::string> describe_records(const std::vector<ErrorRecord>& records, std::string_view text,
                                          SourceSpan table);

// Parts joined by " + ": a text part quoted, a query as <name>, an F32 as f32:x, an I64 as i64:x,
// undefined as undefined; an empty template as "(empty)".
std::string dump_template(const Template& t);
// `WorldFactCheck { name: …, value: …, comparator: …, parser: …, subtract_from: …, subtract: …,
// priority_value: …, numeric_must_be_positive: … }`, `Any(ignore_priority: …) [ …, … ]`, `Empty`.
std::string dump_requirement(const Requirement& requirement);
// `Write { name: …, value: …, op: …, parser: …, expires: … }`.
std::string dump_write(const Write& write);
// The action's record text.
std::string dump_action(const Action& action);

// A compiled conversation as indented text: its fields, rank key, and every line with its text,
// actions, writes and what follows it.
std::string dump_conversation(const Conversation& conversation);
// A schedule: its priority and weight, requirements, start and end writes, then each item by its
// schedule time with every list in order.
std::string dump_schedule(const NpcSchedule& schedule);

}  // namespace t2::test_support
