/*
 * Exposes the run's command-line configuration from the World's run setup: two flags read straight
 * off its config, and the `test` subcommand's input converted from JSON into a script value.
 */
#include "velmora/runner/api/cli.hpp"

#include "anvil/stdlib/json.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::cli {

namespace {

bool cli_story_mode(vm::Context& cx) { return borrow<world::World>(cx)->run->config.story_events; }

bool cli_all_unlocks(vm::Context& cx) { return borrow<world::World>(cx)->run->config.all_unlocks; }

// The `test` subcommand's arguments as a struct; undefined in any other run.
vm::Value cli_test_input(vm::Context& cx) {
    anvil::stdlib::JsonValue document;
    {
        auto world = borrow<world::World>(cx);
        const auto& command = world->run->cli_command;
        if (!command || command->kind != app::CliCommand::Kind::Test) return vm::Value();
        document = command->test.to_value();
    }
    return anvil::stdlib::json_to_value(cx, document);
}

constexpr BuiltinRow kCliBuiltins[] = {
    VELMORA_API_BUILTIN(cli, cli_test_input),
    VELMORA_API_BUILTIN(cli, cli_all_unlocks),
    VELMORA_API_BUILTIN(cli, cli_story_mode),
};

}  // namespace

std::span<const BuiltinRow> cli_builtins() { return kCliBuiltins; }

}  // namespace velmora::runner::api::cli
