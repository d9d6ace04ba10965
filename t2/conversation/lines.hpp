#pragma once
// Compiling the lines of one conversation: who speaks each, its checked texts (a line with several
// texts becomes a sequence of lines), its actions and writes, and what follows it, with every
// `next` checked to lead to a line of the same conversation and every line checked to be reached.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/action/action.hpp"
#include "t2/program/program.hpp"
#include "t2/conversation/line_props.hpp"
#include "t2/database/requirement.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/database/write.hpp"
#include "t2/diagnostics/error.hpp"

namespace t2 {

using LineId = std::string;

// The key of the text of index `index` (1 and up) of a line with several texts:
// "<line>$_sequence_entry_<index>$".
inline constexpr std::string_view kSequenceEntry = "$_sequence_entry_";
std::string sequence_key(std::string_view line_id, uint64_t index);

struct NextLine {
    LineId line_id;
    std::vector<Requirement> requirements;  // none: always passes
};

struct Prompt {
    std::string local;
    std::vector<NextLine> next_lines;
};

// What follows a line: a choice among prompts, the first passing option, or the end.
struct NextLineBehavior {
    struct Finish {};
    // By the variant's code: prompts 0, next_lines 1, finish 2.
    using Value = std::variant<std::vector<Prompt>, std::vector<NextLine>, Finish>;
    Value value = Finish{};

    const std::vector<Prompt>* if_prompts() const { return std::get_if<0>(&value); }
    const std::vector<NextLine>* if_next_lines() const { return std::get_if<1>(&value); }
    bool is_finish() const { return value.index() == 2; }
};

struct Line {
    NextLineBehavior next_line_behavior;
    std::string local;
    std::vector<Write> writes;
    std::vector<Action> actions;
};

// Compiled lines by id, in byte order of the ids.
using LineMap = std::map<LineId, Line, std::less<>>;

// Every line of a conversation, each entry is the line's key, the span it is reported at (its key;
// for `init`, the conversation's key) and its properties.
struct LineSource {
    Spanned<LineId> id;
    LineProps props;
};

// Each line of the conversation, whether any option leads to it.
struct LineIndexEntry {
    SourceSpan span;
    bool used = false;
};
using LineIndex = std::map<LineId, LineIndexEntry, std::less<>>;

// Compiles the lines (which always hold `init`). Problems that make the conversation unusable are
// collected and returned instead of the lines; others are recorded at once and compilation goes
// on. `scope` is the conversation's; it is not changed.
anvil::Result<LineMap, std::vector<ErrorRecord>> compile_lines(std::vector<LineSource> lines, const Program& program,
                                                               const ResolutionScope& scope);

}  // namespace t2
