#pragma once
// The command-line parser (CLI11) behind one call. It matches everything but the attached
// booleans, which `parse_arguments` takes out first; the values land as text in a `CliMatch` and
// are checked and converted afterwards, so every message is ours. CLI11 is all headers and costly
// to compile, so only cli_command.cpp includes it.

#include <string>
#include <vector>

namespace velmora::app {

enum class CliSubcommand { None, Test, Sha, Markdown, Help };

struct CliMatch {
    std::string auto_start, fps, auto_profile;
    std::vector<std::string> tests_to_run;
    std::string npc_test_target;
    std::vector<std::string> seasons, saves, languages;  // one entry per occurrence, unsplit
    std::vector<std::string> help_topics;
    // Which options were given at all (a given option may be empty).
    bool auto_start_given = false, fps_given = false, auto_profile_given = false, npc_test_target_given = false;
    // The subcommand matched, also as far as a failed match got.
    CliSubcommand subcommand = CliSubcommand::None;
};

enum class CliOutcome { Matched, Help, AllHelp, Version, Error };

struct CliMatchResult {
    CliOutcome outcome = CliOutcome::Matched;
    std::string error;  // the parser's message, for `Error`
    CliMatch match;
};

// Matches `args`, given last first as the parser takes them. The parser's description is built
// once per thread.
CliMatchResult match_cli_arguments(std::vector<std::string> args);

}  // namespace velmora::app
