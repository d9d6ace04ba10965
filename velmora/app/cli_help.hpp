#pragma once
// The texts the command line prints: short ("-h") and long ("--help") help screens, the version
// line, usage lines, usage errors and the Markdown help. Hidden arguments and commands are left
// out of every one of them.

#include <string>
#include <string_view>

#include "velmora/app/cli_spec.hpp"

namespace velmora::app {

// "--all-unlocks[=<ALL_UNLOCKS>]", "--fps <FPS>", "[TESTS_TO_RUN]...".
std::string arg_syntax_text(const ArgSpec& arg);

// The usage line after "Usage: ", with `bin` as the program's name; `sub` is null for the top level.
std::string usage_text(std::string_view bin, const CommandSpec* sub);

// The help screen of the top level (`sub` null) or of a subcommand.
std::string help_text(std::string_view bin, const CommandSpec* sub, bool long_help);

// The help of the `help` subcommand itself.
std::string help_command_help_text(std::string_view bin, bool long_help);

// "Velmora 0.16.4" and a line end.
std::string version_text();

// "error: {message}", the usage line and a pointer to the help, as a usage error writes them.
std::string usage_error_text(std::string_view message, std::string_view bin, const CommandSpec* sub);

// The whole command description as a Markdown document (without the final line end).
std::string markdown_help();

}  // namespace velmora::app
