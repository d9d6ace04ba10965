/*
 * Turns the process arguments into a `Cli` or a `CliExit` in two passes. `take_attached_bools`
 * first pulls the top-level boolean options out of the argument list and writes them straight into
 * `Config`. The rest is reversed and handed to `match_cli_arguments`, and `convert_match` then
 * checks its textual `CliMatch` and converts it into typed fields. Every usage error becomes a
 * `CliExit` with code 2 and the usage line of the subcommand reached. `parse_command_line` wraps
 * this for the real process: it records the argument count, then prints and exits for any
 * `CliExit`, including those `finish_cli_command` builds for `sha` and `markdown`.
 */
#include "velmora/app/cli.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "velmora/app/build_info.hpp"
#include "velmora/app/cli_command.hpp"
#include "velmora/app/cli_help.hpp"
#include "velmora/app/cli_spec.hpp"

namespace velmora::app {

using anvil::stdlib::JsonMember;
using anvil::stdlib::JsonValue;

namespace {

// -1 until `parse_command_line` stores argc; relaxed order is used because it is a lone value with
// nothing published alongside it.
std::atomic<int> g_argument_count{-1};

// Turns enum members into their command-line spellings, keeping the order of the list.
template <class E>
JsonValue member_array(const std::vector<E>& values) {
    JsonValue::Array out;
    for (E v : values) out.push_back(JsonValue::string(std::string(member_name(v))));
    return JsonValue::array(std::move(out));
}

JsonValue string_array(const std::vector<std::string>& values) {
    JsonValue::Array out;
    for (const std::string& s : values) out.push_back(JsonValue::string(s));
    return JsonValue::array(std::move(out));
}

// A usage error found while matching, with the command whose usage line goes with it.
struct UsageError {
    std::string message;
    const CommandSpec* sub = nullptr;
};

const ArgSpec* find_arg(const CommandSpec& spec, std::string_view id) {
    for (const ArgSpec& a : spec.args)
        if (a.id == id) return &a;
    return nullptr;
}

// Example: value x for an option with members a and b gives the first line and then "[possible
// values: a, b]" on an indented second line; an option without members gets only the first line.
std::string invalid_value(std::string_view value, const ArgSpec& arg) {
    std::string out = "invalid value '" + std::string(value) + "' for '" + arg_syntax_text(arg) + "'";
    if (!arg.members.empty()) {
        out += "\n  [possible values: ";
        for (size_t i = 0; i < arg.members.size(); ++i) {
            if (i) out += ", ";
            out += arg.members[i].name;
        }
        out += "]";
    }
    return out;
}

// Maps a boolean ArgSpec id to the Config field it sets; any other id gives null.
bool* bool_field(Config& c, std::string_view id) {
    if (id == "all_unlocks") return &c.all_unlocks;
    if (id == "story_events") return &c.story_events;
    if (id == "debug_tools") return &c.debug_tools;
    if (id == "debug_assertions") return &c.debug_assertions;
    if (id == "all_languages") return &c.all_languages;
    return nullptr;
}

// Takes the attached booleans of the top level out of the arguments. They come before the first
// free word (the subcommand); a value-taking option's separate value is skipped over, so that
// "--fps --debug-tools" leaves the second word to the parser as --fps's missing value.
std::optional<UsageError> take_attached_bools(std::span<const std::string_view> args, Config& config,
                                              std::vector<std::string>& rest) {
    const CommandSpec& top = top_command_spec();
    std::vector<const ArgSpec*> seen;
    // Starts at 1 to skip the program name.
    size_t i = 1;
    for (; i < args.size(); ++i) {
        std::string_view t = args[i];
        // Stops at the first word that is not a long or short option; everything from there on is
        // copied unchanged by the loop after this one.
        if (t == "--" || t.empty() || t[0] != '-' || t == "-") break;
        // Single-dash words such as -h are left for the parser.
        if (t.substr(0, 2) != "--") {
            rest.emplace_back(t);
            continue;
        }
        size_t eq = t.find('=');
        // The name is the text between the leading dashes and any '='; for "--fps=30" it is "fps".
        std::string_view name = t.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
        const ArgSpec* arg = nullptr;
        for (const ArgSpec& a : top.args)
            if (a.long_name == name) arg = &a;
        // An unknown option passes through alone, since nothing here knows whether it takes a
        // value.
        if (!arg || !arg->is_bool()) {
            rest.emplace_back(t);
            if (arg && eq == std::string_view::npos && i + 1 < args.size()) rest.emplace_back(args[++i]);
            continue;
        }
        // Repeating an attached boolean is an error, whether it is written bare or with '='.
        if (std::find(seen.begin(), seen.end(), arg) != seen.end())
            return UsageError{"the argument '" + arg_syntax_text(*arg) + "' cannot be used multiple times"};
        seen.push_back(arg);
        // Written bare, the option stands for its default value.
        std::string_view value = eq == std::string_view::npos ? arg->default_text : t.substr(eq + 1);
        // Only the exact words true and false are accepted, so "--debug-tools=1" is a usage error.
        if (value != "true" && value != "false") return UsageError{invalid_value(value, *arg)};
        *bool_field(config, arg->id) = value == "true";
    }
    for (; i < args.size(); ++i) rest.emplace_back(args[i]);
    return std::nullopt;
}

template <class E>
std::optional<UsageError> convert_member(const std::string& text, const CommandSpec& spec, std::string_view id,
                                         const CommandSpec* sub, E& into) {
    // Case-sensitive lookup; on failure the message names the option through its spec and carries
    // `sub` for the usage line.
    auto v = member_from_name<E>(text);
    if (!v) return UsageError{invalid_value(text, *find_arg(spec, id)), sub};
    into = *v;
    return std::nullopt;
}

// Each occurrence split at commas; an empty piece is refused like any other unknown member.
template <class E>
std::optional<UsageError> convert_list(const std::vector<std::string>& occurrences, const CommandSpec& spec,
                                       std::string_view id, std::vector<E>& into) {
    // With no occurrence the field keeps its default; otherwise the given values replace the
    // default instead of adding to it.
    if (occurrences.empty()) return std::nullopt;
    into.clear();
    for (const std::string& occurrence : occurrences) {
        size_t start = 0;
        while (true) {
            size_t comma = occurrence.find(',', start);
            // Example: occurrences "a,b" and "c" yield a, b, c; "a," yields a and an empty piece.
            std::string piece = occurrence.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // String lists such as saves keep every piece as it is, empty ones included; only enum
            // lists check membership.
            if constexpr (std::is_same_v<E, std::string>) {
                into.push_back(std::move(piece));
            } else {
                E v{};
                if (auto e = convert_member(piece, spec, id, &spec, v)) return e;
                into.push_back(v);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return std::nullopt;
}

std::optional<UsageError> convert_fps(const std::string& text, uint32_t& into) {
    uint32_t v = 0;
    // Example: "4294967296" passes the digit check but from_chars reports it out of range, and a
    // partial parse that stops short of the end is refused too; both give the same message.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (!digits || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return UsageError{"invalid value '" + text + "' for '--fps <FPS>': expected a decimal integer from 0 to "
                          "4294967295"};
    into = v;
    return std::nullopt;
}

std::optional<UsageError> convert_match(const CliMatch& m, Cli& cli) {
    const CommandSpec& top = top_command_spec();
    Config& c = cli.config;
    // Top-level options convert with a null subcommand, so their errors go with the top-level
    // usage line; only options actually given overwrite the Config defaults.
    if (m.auto_start_given)
        if (auto e = convert_member(m.auto_start, top, "auto_start", nullptr, c.auto_start)) return e;
    if (m.fps_given)
        if (auto e = convert_fps(m.fps, c.fps)) return e;
    if (m.auto_profile_given)
        if (auto e = convert_member(m.auto_profile, top, "auto_profile", nullptr, c.auto_profile)) return e;

    if (m.subcommand == CliSubcommand::Test) {
        const CommandSpec& spec = *find_subcommand_spec("test");
        CliCommand command;
        TestData& t = command.test;
        // The positional test names replace the default list only when at least one was given.
        if (!m.tests_to_run.empty()) t.tests_to_run = m.tests_to_run;
        if (m.npc_test_target_given) {
            DateableNpc npc{};
            if (auto e = convert_member(m.npc_test_target, spec, "npc_test_target", &spec, npc)) return e;
            t.npc_test_target = npc;
        }
        if (auto e = convert_list(m.seasons, spec, "seasons", t.seasons)) return e;
        if (auto e = convert_list(m.saves, spec, "saves", t.saves)) return e;
        if (auto e = convert_list(m.languages, spec, "languages", t.languages)) return e;
        cli.command = std::move(command);
    } else if (m.subcommand == CliSubcommand::Sha) {
        // sha and markdown carry no data; their output is produced afterwards by
        // `finish_cli_command`.
        cli.command = CliCommand{CliCommand::Kind::Sha, {}};
    } else if (m.subcommand == CliSubcommand::Markdown) {
        cli.command = CliCommand{CliCommand::Kind::Markdown, {}};
    }
    return std::nullopt;
}

// Picks the command whose usage or help goes with the outcome; `help` and no subcommand both give
// null, meaning the top level.
const CommandSpec* parsed_subcommand(const CliMatch& m) {
    switch (m.subcommand) {
        case CliSubcommand::Test: return find_subcommand_spec("test");
        case CliSubcommand::Sha: return find_subcommand_spec("sha");
        case CliSubcommand::Markdown: return find_subcommand_spec("markdown");
        case CliSubcommand::None:
        case CliSubcommand::Help: return nullptr;
    }
    return nullptr;
}

CliExit usage_exit(const UsageError& e, std::string_view bin) {
    return CliExit{2, "", usage_error_text(e.message, bin, e.sub)};
}

// The `help` subcommand: the long help of the top level or of the named subcommand.
CliExit help_command(const CliMatch& m, std::string_view bin) {
    // Only the first topic counts and any further topics are ignored; with no topic the top
    // level's long help is printed.
    if (m.help_topics.empty()) return CliExit{0, help_text(bin, nullptr, true), ""};
    const std::string& topic = m.help_topics.front();
    if (topic == "help") return CliExit{0, help_command_help_text(bin, true), ""};
    if (const CommandSpec* sub = find_subcommand_spec(topic)) return CliExit{0, help_text(bin, sub, true), ""};
    return usage_exit({"unrecognized subcommand '" + topic + "'"}, bin);
}

// Uses the part of argv[0] after the last '/': "bin/game" gives "game", while an empty argv[0] or
// one ending in '/' falls back to kProgramName.
std::string bin_name(std::span<const std::string_view> args) {
    if (args.empty() || args[0].empty()) return std::string(kProgramName);
    std::string_view a0 = args[0];
    size_t slash = a0.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? a0 : a0.substr(slash + 1);
    return base.empty() ? std::string(kProgramName) : std::string(base);
}

}  // namespace

// Members are pushed in the order shown, and an absent NPC target becomes null.
JsonValue TestData::to_value() const {
    JsonValue::Object members;
    members.push_back({"tests_to_run", string_array(tests_to_run)});
    members.push_back({"npc_test_target", npc_test_target ? JsonValue::string(std::string(member_name(*npc_test_target)))
                                                          : JsonValue()});
    members.push_back({"seasons", member_array(seasons)});
    members.push_back({"saves", string_array(saves)});
    members.push_back({"languages", member_array(languages)});
    return JsonValue::object(std::move(members));
}

std::variant<Cli, CliExit> parse_arguments(std::span<const std::string_view> args) {
    const std::string bin = bin_name(args);
    Cli cli;
    std::vector<std::string> rest;
    // The attached booleans are taken before matching, so a bad boolean is reported even when
    // later words would also fail.
    if (auto e = take_attached_bools(args, cli.config, rest)) return usage_exit(*e, bin);

    std::reverse(rest.begin(), rest.end());  // the parser takes its arguments last first
    CliMatchResult r = match_cli_arguments(std::move(rest));
    const CliMatch& m = r.match;
    // Help and version exit 0 with their text on the out stream; Error exits 2 with the parser's
    // message and the usage of the subcommand reached.
    switch (r.outcome) {
        case CliOutcome::Help: return CliExit{0, help_text(bin, parsed_subcommand(m), false), ""};
        case CliOutcome::AllHelp: return CliExit{0, help_text(bin, parsed_subcommand(m), true), ""};
        case CliOutcome::Version: return CliExit{0, version_text(), ""};
        case CliOutcome::Error: return usage_exit({r.error, parsed_subcommand(m)}, bin);
        case CliOutcome::Matched: break;
    }
    // The help subcommand is answered before conversion, so top-level option values given with it
    // are never checked.
    if (m.subcommand == CliSubcommand::Help) return help_command(m, bin);
    if (auto e = convert_match(m, cli)) return usage_exit(*e, bin);
    return cli;
}

std::optional<CliExit> finish_cli_command(const Cli& cli) {
    if (!cli.command) return std::nullopt;
    switch (cli.command->kind) {
        case CliCommand::Kind::Sha: {
            // With no known revision, `sha` exits 1 and prints nothing.
            std::string_view revision = source_revision();
            if (revision.empty()) return CliExit{1, "", ""};
            return CliExit{0, "", std::string(revision) + "\n"};
        }
        case CliCommand::Kind::Markdown:
            return CliExit{0, markdown_help() + "\n", ""};
        // test runs normally, so the caller gets the Cli back.
        case CliCommand::Kind::Test:
            return std::nullopt;
    }
    return std::nullopt;
}

Cli parse_command_line(int argc, const char* const* argv) {
    // Stored before parsing, so the count is recorded even when the process exits inside this
    // call.
    g_argument_count.store(argc, std::memory_order_relaxed);
    std::vector<std::string_view> args(argv, argv + argc);
    std::variant<Cli, CliExit> parsed = parse_arguments(args);
    std::optional<CliExit> exit;
    if (auto* e = std::get_if<CliExit>(&parsed)) exit = std::move(*e);
    else exit = finish_cli_command(std::get<Cli>(parsed));
    if (exit) {
        std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
        std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        // Both streams are written and flushed before exit, out first; std::exit does not return,
        // so the last line runs only when no exit is due.
        std::exit(exit->code);
    }
    return std::get<Cli>(std::move(parsed));
}

int process_argument_count() { return g_argument_count.load(std::memory_order_relaxed); }

}  // namespace velmora::app
