#pragma once
// The command description handed to the command-line parser (CLI11). It matches everything but
// the attached booleans, which `parse_arguments` takes out first; the values land as text in a
// `CliMatch` and are checked and converted afterwards, so every message is ours.

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace velmora::app {

struct CliMatch {
    std::string auto_start, fps, auto_profile;
    std::vector<std::string> tests_to_run;
    std::string npc_test_target;
    std::vector<std::string> seasons, saves, languages;  // one entry per occurrence, unsplit
    std::vector<std::string> help_topics;
};

struct CliCommandDescription {
    std::unique_ptr<CliMatch> match;  // filled by the parser
    std::unique_ptr<CLI::App> app;
    CLI::App* test = nullptr;
    CLI::App* sha = nullptr;
    CLI::App* markdown = nullptr;
    CLI::App* help = nullptr;  // the `help` subcommand
};

CliCommandDescription build_cli_command();

}  // namespace velmora::app
