// Escape sequences taken out of log lines: control sequences, two-character escapes, a lone ESC at
// the end and a sequence left open.

#include "velmora/runner/api/terminal_escapes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::runner::api {
namespace {

TEST(TerminalEscapes, SequencesAreDroppedWholeAndTheRestKept) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"plain text", "plain text"},
        {"\x1b[31mred", "red"},
        {"\x1b[1;38;5;208mbold\x1b[0m end", "bold end"},
        {"a\x1b[2Kb", "ab"},
        {"\x1b" "7saved", "saved"},                  // ESC and one character
        {"x\x1b\xc3\xa9y", "xy"},                    // the character after ESC is a whole code point
        {"x\x1b\xf0\x9f\x98\x80y", "xy"},
        {"tail\x1b", "tail"},                        // a lone ESC at the end
        {"open\x1b[12;", "open"},                    // no closing letter: the rest goes
        {"open\x1b[", "open"},
        {"\x1b[\xc3\xa9m\xc3\xa9", "\xc3\xa9"},      // the sequence ends at the first ASCII letter
        {"\x1b\x1b[0mx", "[0mx"},                    // ESC takes the second ESC as its character
        {"", ""},
    };
    for (const Row& row : rows) {
        std::string out = "kept:";
        strip_terminal_escapes(row.in, out);
        EXPECT_EQ(out, "kept:" + row.out) << row.in;
        EXPECT_EQ(has_terminal_escapes(row.in), row.in.find('\x1b') != std::string::npos);
    }
}

}  // namespace
}  // namespace velmora::runner::api
