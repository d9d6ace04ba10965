/*
 * Runs the CLI11 parser over the reversed argument list and turns its outcome into a
 * `CliMatchResult`. The parser's exceptions for help, full help, version and parse errors become
 * outcomes, and the match is filled in either way, so callers still see which subcommand was
 * reached.
 */
#include "velmora/app/cli_command.hpp"

#include "velmora/app/cli_description.hpp"

namespace velmora::app {

namespace {

CliSubcommand parsed_subcommand(const CliCommandDescription& d) {
    if (d.test->parsed()) return CliSubcommand::Test;
    if (d.sha->parsed()) return CliSubcommand::Sha;
    if (d.markdown->parsed()) return CliSubcommand::Markdown;
    if (d.help->parsed()) return CliSubcommand::Help;
    return CliSubcommand::None;
}

}  // namespace

CliMatchResult match_cli_arguments(std::vector<std::string> args) {
    // The description is built once per thread and reused; clearing the app and resetting the
    // match drops values left from an earlier call.
    static thread_local CliCommandDescription d = build_cli_command();
    d.app->clear();
    *d.match = CliMatch{};
    CliMatchResult result;
    try {
        d.app->parse(args);
    } catch (const CLI::CallForHelp&) {
        result.outcome = CliOutcome::Help;
    } catch (const CLI::CallForAllHelp&) {
        result.outcome = CliOutcome::AllHelp;
    } catch (const CLI::CallForVersion&) {
        result.outcome = CliOutcome::Version;
    } catch (const CLI::ParseError& e) {
        result.outcome = CliOutcome::Error;
        result.error = e.what();
    }
    CliMatch& m = *d.match;
    m.auto_start_given = d.app->count("--auto-start") > 0;
    m.fps_given = d.app->count("--fps") > 0;
    m.auto_profile_given = d.app->count("--auto-profile") > 0;
    m.npc_test_target_given = d.test->count("--npc-test-target") > 0;
    m.subcommand = parsed_subcommand(d);
    result.match = std::move(m);
    return result;
}

}  // namespace velmora::app
