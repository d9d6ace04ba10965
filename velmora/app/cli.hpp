#pragma once
// The parsed command line: the run configuration `Config` that scripts see for the whole run, and
// an optional subcommand (`test` with its `TestData`, `sha`, `markdown`).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anvil/stdlib/json_document.hpp"

namespace velmora::app {

// One member of a value list: its command-line spelling and, for some lists, a help text.
struct ValueMember {
    std::string_view name;
    std::string_view help;
};

enum class AutoStart : uint8_t { Off, Continue, New };
enum class AutoProfile : uint8_t { None, Capture, Profile };
enum class Season : uint8_t { Spring, Summer, Fall, Winter };
enum class LanguageCode : uint8_t { Eng, Jpn, ZhHans, ZhHant, Spa, Fra, Kor, Rus };
enum class DateableNpc : uint8_t {
    Pellara, Grunde, Vorimus, Tessaly, Orrin, Kestrel, Lowen, Dunmore, Siveth, Taddo, Ombrelle, Quorvel,
};

// The members of each value list in help order; a member's position is its ordinal.
template <class E>
std::span<const ValueMember> value_members();
template <>
std::span<const ValueMember> value_members<AutoStart>();
template <>
std::span<const ValueMember> value_members<AutoProfile>();
template <>
std::span<const ValueMember> value_members<Season>();
template <>
std::span<const ValueMember> value_members<LanguageCode>();
template <>
std::span<const ValueMember> value_members<DateableNpc>();

// The member's command-line spelling ("off", "zh-Hans", ...).
template <class E>
std::string_view member_name(E value) {
    return value_members<E>()[static_cast<size_t>(value)].name;
}

// The member spelled exactly `text` (case-sensitive), if any.
template <class E>
std::optional<E> member_from_name(std::string_view text) {
    auto members = value_members<E>();
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].name == text) return static_cast<E>(i);
    return std::nullopt;
}

// The run configuration; every field is an option of the top-level command.
struct Config {
    bool all_unlocks = false;
    bool story_events = true;
    bool debug_tools = false;
    bool debug_assertions = false;
    bool all_languages = false;
    AutoStart auto_start = AutoStart::Off;
    uint32_t fps = 60;
    AutoProfile auto_profile = AutoProfile::None;

    friend bool operator==(const Config&, const Config&) = default;
};

// The arguments of the `test` subcommand, read only by the scripts' test suite.
struct TestData {
    std::vector<std::string> tests_to_run{"standard"};
    std::optional<DateableNpc> npc_test_target;
    std::vector<Season> seasons{Season::Spring};
    std::vector<std::string> saves;
    std::vector<LanguageCode> languages{LanguageCode::Eng};

    // The object {"languages", "npc_test_target", "saves", "seasons", "tests_to_run"} handed to
    // scripts; members are spelled as on the command line, an absent target is null.
    anvil::stdlib::JsonValue to_value() const;

    friend bool operator==(const TestData&, const TestData&) = default;
};

struct CliCommand {
    enum class Kind : uint8_t { Test, Sha, Markdown };
    Kind kind = Kind::Test;
    TestData test;  // Test only

    friend bool operator==(const CliCommand&, const CliCommand&) = default;
};

struct Cli {
    std::optional<CliCommand> command;
    Config config;

    // The `test` subcommand's data, or null without it.
    const TestData* test_data() const {
        return command && command->kind == CliCommand::Kind::Test ? &command->test : nullptr;
    }
    friend bool operator==(const Cli&, const Cli&) = default;
};

// How the process ends instead of running: its exit code and what it writes to each stream.
struct CliExit {
    int code = 0;
    std::string out;
    std::string err;
};

// Matches the arguments (the first is the program's name, used in usage lines) against the
// command description. Help, version and usage errors come back as a `CliExit` (0 and 2); `sha`
// and `markdown` come back as a `Cli` with that subcommand.
std::variant<Cli, CliExit> parse_arguments(std::span<const std::string_view> args);

// What the `sha` and `markdown` subcommands print and their exit codes; none for the others.
std::optional<CliExit> finish_cli_command(const Cli& cli);

// The program's first act: parses the process arguments and returns the `Cli`, or writes and
// ends the process for help, version, usage errors, `sha` and `markdown`. Also records the number
// of process arguments for the checksum status.
Cli parse_command_line(int argc, const char* const* argv);

// The number of process arguments seen by `parse_command_line`, -1 before it ran.
int process_argument_count();

}  // namespace velmora::app
