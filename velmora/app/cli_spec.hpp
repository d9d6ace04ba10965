#pragma once
// The command description as the program declares it: the commands, their arguments, value
// syntax, defaults and help texts. The parser, the help screens and the Markdown help are all made
// from these tables.

#include <span>
#include <string_view>

#include "velmora/app/cli.hpp"

namespace velmora::app {

enum class ArgSyntax : uint8_t {
    AttachedBool,  // --name[=<VALUE>], "true" or "false", the value attached with '='
    Single,        // --name <VALUE>, exactly one value
    CommaList,     // --name <VALUE>, one value per occurrence, split at commas; repeatable
    Positional,    // [VALUE]..., every remaining word
};

struct ArgSpec {
    std::string_view id;          // the field it fills
    std::string_view long_name;   // without the leading "--"; empty for a positional
    std::string_view value_name;  // the placeholder in help and usage lines
    ArgSyntax syntax;
    std::span<const ValueMember> members;  // the value list, empty for free values
    std::string_view help;
    std::string_view long_help;     // empty: the long help shows `help`
    std::string_view default_text;  // empty: no default shown
    bool hidden = false;
    bool is_bool() const { return syntax == ArgSyntax::AttachedBool; }
};

struct CommandSpec {
    std::string_view name;        // "Velmora" for the top level
    std::string_view about;       // short description
    std::string_view long_about;  // empty: the long help shows `about`
    std::span<const ArgSpec> args;
    bool hidden = false;
};

// The top-level command and its subcommands, in declaration order.
const CommandSpec& top_command_spec();
std::span<const CommandSpec> subcommand_specs();
const CommandSpec* find_subcommand_spec(std::string_view name);

// The accepted spellings of an attached boolean.
std::span<const ValueMember> bool_members();

}  // namespace velmora::app
