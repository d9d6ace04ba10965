/*
 * Builds the CLI11 description of the whole command line, binding every option to a text field of
 * a `CliMatch` that the description owns. Options only collect raw strings and no checks or
 * conversions are registered, so all checking happens after matching.
 */
#include "velmora/app/cli_description.hpp"

#include "velmora/app/build_info.hpp"
#include "velmora/app/cli_spec.hpp"

namespace velmora::app {

namespace {

// Every occurrence of a list option takes exactly one value and all occurrences are kept.
void add_list_option(CLI::App& app, const char* name, std::vector<std::string>& into) {
    // Because extra words are refused, "--seasons a b" gives the option only a and leaves b to the
    // other arguments; repeating the option adds one more entry.
    app.add_option(name, into)->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace

CliCommandDescription build_cli_command() {
    CliCommandDescription d;
    d.match = std::make_unique<CliMatch>();
    CliMatch& m = *d.match;
    const CommandSpec& top = top_command_spec();

    d.app = std::make_unique<CLI::App>(std::string(top.about), std::string(top.name));
    CLI::App& app = *d.app;
    // Set before the subcommands exist, so they inherit both.
    app.set_help_flag("-h", "Print help");
    // --help raises CLI11's all-help call, which the matcher reports as AllHelp, while -h gives
    // the short help.
    app.set_help_all_flag("--help", "Print help");
    app.set_version_flag("-V,--version", std::string(kVersion));
    // Zero or one subcommand may be given.
    app.require_subcommand(0, 1);

    app.add_option("--auto-start", m.auto_start);
    app.add_option("--fps", m.fps);
    app.add_option("--auto-profile", m.auto_profile);

    d.test = app.add_subcommand("test", std::string(find_subcommand_spec("test")->about));
    d.test->add_option("tests_to_run", m.tests_to_run);
    d.test->add_option("--npc-test-target", m.npc_test_target);
    add_list_option(*d.test, "--seasons", m.seasons);
    add_list_option(*d.test, "--saves", m.saves);
    add_list_option(*d.test, "--languages", m.languages);

    d.sha = app.add_subcommand("sha", std::string(find_subcommand_spec("sha")->about));
    d.markdown = app.add_subcommand("markdown", std::string(find_subcommand_spec("markdown")->about));
    d.help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    d.help->add_option("command", m.help_topics);
    return d;
}

}  // namespace velmora::app
