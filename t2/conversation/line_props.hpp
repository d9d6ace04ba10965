#pragma once
// The properties of one conversation line, read out of its table with their spans but not yet
// compiled: its texts, who speaks it, its actions and writes, and what may follow it.

#include <optional>
#include <string>
#include <vector>

#include "t2/source/property_access.hpp"

namespace t2 {

// One option of a `next`: the line it leads to and the raw tables of its `requires`.
struct NextLineSpec {
    Spanned<std::string> target;
    std::vector<PropertyTable> requires_tables;
    SourceSpan span;  // of the option as written
};

// One player choice: its text and, when written, its `next`.
struct PromptSpec {
    std::optional<std::vector<NextLineSpec>> next;
    Spanned<std::string> local;
};

struct LineProps {
    std::vector<Spanned<std::string>> texts;
    bool local_empty_array = false;  // `local = []`: no texts, and nothing reported yet
    std::vector<PropertyTable> writes;
    std::vector<PropertyTable> actions;
    std::optional<std::vector<NextLineSpec>> next;
    std::optional<Spanned<std::string>> speaker;
    std::optional<Spanned<std::string>> rename_speaker;
    std::optional<Spanned<std::string>> portrait;
    std::optional<Spanned<std::string>> effect;
    std::optional<std::vector<PromptSpec>> prompts;
    SourceSpan prompts_span;  // of the `prompts` value, when present
    std::optional<Spanned<bool>> no_speaker;
};

// Reads a `next` value: a string is one option; an array gives one option per string or table
// element (a table needs a String `target` and may hold `requires`; other keys are ignored); every
// problem is recorded at once and its element dropped.
std::optional<std::vector<NextLineSpec>> read_next_lines(SourceValue value);

// Takes the line properties out of the table (kind "line", or "conversation" for a conversation's
// own line), recording every problem at once; other keys stay in the table for the caller.
LineProps compile_line_props(PropertyTable& table);

}  // namespace t2
