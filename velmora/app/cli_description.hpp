#pragma once
// The command description handed to CLI11, built in cli_description.cpp and matched in
// cli_command.cpp: CLI11's headers hold all of its code, and each half compiles in a step of its
// own.

#include <memory>

#include <CLI/CLI.hpp>

#include "velmora/app/cli_command.hpp"

namespace velmora::app {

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
