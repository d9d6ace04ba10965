/*
 * Builds every text the command line prints from the command tables: short and long help screens,
 * usage lines, usage errors, the version line and a Markdown document. The public functions gather
 * the non-hidden ArgSpecs of a command, split into positionals and options, and turn each into a
 * Row with arg_row. render then writes the about text, the usage line and the Commands, Arguments
 * and Options sections, using either the aligned one-line layout or the indented block layout.
 * markdown_help walks the top command and each visible subcommand on its own path, writing an
 * anchored index and one section per command through markdown_arg.
 */
#include "velmora/app/cli_help.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "velmora/app/build_info.hpp"

namespace velmora::app {

namespace {

// Shared by the synthetic "help" row in the top-level Commands section and by
// help_command_help_text as its about text.
constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

// One entry of a help section. `left` is the name or syntax column. `arg` points back to the spec
// so the long layout can print the default and value list; it stays null for synthetic rows such
// as commands, help and version.
struct Row {
    Row() = default;
    Row(std::string l, std::string h) : left(std::move(l)), help(std::move(h)) {}
    std::string left;
    std::string help;       // one line in short help; may span lines in long help
    std::string trailer;    // "[default: x] [possible values: ...]" (short help only)
    const ArgSpec* arg = nullptr;
};

// Joins the member names with ", ", so {"off", "continue", "new"} gives "off, continue, new"; an
// empty span gives "".
std::string member_list(std::span<const ValueMember> members) {
    std::string out;
    for (const ValueMember& m : members) {
        if (!out.empty()) out += ", ";
        out += m.name;
    }
    return out;
}

// Long help uses this to choose between a per-value table and the one-line bracketed list; it is
// true as soon as any one member has non-empty help.
bool has_member_help(std::span<const ValueMember> members) {
    return std::any_of(members.begin(), members.end(), [](const ValueMember& m) { return !m.help.empty(); });
}

// Writes each '\n'-separated line prefixed by `indent` and ends each with a newline; empty lines
// get no indent, so blank separators carry no trailing spaces. For example "a\n\nb" gives
// indent+"a\n", "\n", indent+"b\n". Empty text yields a single "\n", and text ending in '\n'
// yields one extra blank line.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    size_t start = 0;
    // `<=` rather than `<` so the piece after the last '\n' is also written, even when it is
    // empty.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) {
            out += indent;
            out += line;
        }
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Returns pointers into `args` in declaration order, skipping hidden entries. `positional` true
// keeps only Positional syntax; false keeps every other syntax. The pointers stay valid only as
// long as the storage behind the span.
std::vector<const ArgSpec*> visible(std::span<const ArgSpec> args, bool positional) {
    std::vector<const ArgSpec*> out;
    for (const ArgSpec& a : args)
        if (!a.hidden && (a.syntax == ArgSyntax::Positional) == positional) out.push_back(&a);
    return out;
}

// Four spaces are the width of "-h, ", so "--fps <FPS>" lines up its "--" with the one in "-h,
// --help".
std::string option_left(const ArgSpec& arg) { return "    " + arg_syntax_text(arg); }

// Pads each row so help starts two columns past the widest left column. For example, with a widest
// left of 15 characters, a 4-character row gets 13 spaces. A row with neither help nor trailer
// ends right after its left text, with no trailing padding.
void render_rows_short(std::string& out, std::string_view title, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    size_t width = 0;
    for (const Row& r : rows) width = std::max(width, r.left.size());
    out += '\n';
    out += title;
    out += ":\n";
    for (const Row& r : rows) {
        out += "  ";
        out += r.left;
        std::string help = r.help;
        // The space is added only when both help and trailer are present.
        if (!r.trailer.empty()) help += (help.empty() ? "" : " ") + r.trailer;
        if (!help.empty()) {
            out.append(width - r.left.size() + 2, ' ');
            out += help;
        }
        out += '\n';
    }
}

// Each row puts its left text on its own line, with the help indented ten spaces below it. The
// default and the value list follow as separate blocks, and a blank line separates rows but does
// not follow the last one.
void render_rows_long(std::string& out, std::string_view title, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    out += '\n';
    out += title;
    out += ":\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        out += "  ";
        out += r.left;
        out += '\n';
        append_indented(out, r.help, "          ");
        if (const ArgSpec* a = r.arg) {
            if (!a->default_text.empty()) {
                out += "\n          [default: ";
                out += a->default_text;
                out += "]\n";
            }
            // Pads names so the helps align one space after the longest name's colon. With "off",
            // "continue" and "new", the width is 8, so "off:" is followed by 8 - 3 + 1 = 6 spaces.
            if (has_member_help(a->members)) {
                size_t width = 0;
                for (const ValueMember& m : a->members) width = std::max(width, m.name.size());
                out += "\n          Possible values:\n";
                for (const ValueMember& m : a->members) {
                    out += "          - ";
                    out += m.name;
                    out += ':';
                    out.append(width - m.name.size() + 1, ' ');
                    out += m.help;
                    out += '\n';
                }
            } else if (!a->members.empty()) {
                // Without a default block above, this blank line separates the value list from the
                // help; with a default block, the list follows the default line directly.
                if (a->default_text.empty()) out += '\n';
                out += "          [possible values: ";
                out += member_list(a->members);
                out += "]\n";
            }
        }
        // A blank line goes between rows, so the section does not end with an empty line.
        if (i + 1 < rows.size()) out += '\n';
    }
}

// In the long layout, long_help falls back to help and the trailer stays empty, because
// render_rows_long prints the default and values itself from `arg`. In the short layout, the
// trailer becomes, for example, "[default: off] [possible values: off, continue, new]".
Row arg_row(const ArgSpec& a, bool long_help) {
    Row r;
    r.arg = &a;
    // Positionals stay flush with the section indent, while options get the four-space offset of
    // option_left.
    r.left = a.syntax == ArgSyntax::Positional ? arg_syntax_text(a) : option_left(a);
    if (long_help) {
        r.help = std::string(a.long_help.empty() ? a.help : a.long_help);
        return r;
    }
    r.help = std::string(a.help);
    if (!a.default_text.empty()) r.trailer = "[default: " + std::string(a.default_text) + "]";
    if (!a.members.empty()) {
        if (!r.trailer.empty()) r.trailer += ' ';
        r.trailer += "[possible values: " + member_list(a.members) + "]";
    }
    return r;
}

// Commands always use the short layout, even in long help; Arguments and Options follow
// `long_help`. A section with no rows is left out entirely.
std::string render(std::string_view about, std::string_view usage, const std::vector<Row>& commands,
                   const std::vector<Row>& positionals, const std::vector<Row>& options, bool long_help) {
    std::string out(about);
    out += "\n\nUsage: ";
    out += usage;
    out += '\n';
    // Both renderers share one signature, so a plain function pointer picks the layout once.
    auto rows = long_help ? render_rows_long : render_rows_short;
    render_rows_short(out, "Commands", commands);
    rows(out, "Arguments", positionals);
    rows(out, "Options", options);
    return out;
}

// Each form of the help row names the other flag as the way to reach the other form.
Row help_row(bool long_help) {
    return {"-h, --help", long_help ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')"};
}

// Writes one Markdown bullet: the syntax in backticks, then the first line of the long help (or
// help), with the remaining lines indented two spaces. A default and, for non-bool args, the
// possible values with optional per-value help follow. It always ends with an extra newline, which
// markdown_help trims after a section's last argument.
void markdown_arg(std::string& out, const ArgSpec& a) {
    out += "* `";
    out += arg_syntax_text(a);
    out += "` — ";
    std::string_view help = a.long_help.empty() ? a.help : a.long_help;
    // When there is no '\n', first_end is npos and substr takes the whole help as the first line.
    size_t first_end = help.find('\n');
    out += help.substr(0, first_end);
    out += '\n';
    if (first_end != std::string_view::npos) append_indented(out, help.substr(first_end + 1), "  ");
    if (!a.default_text.empty()) {
        out += "\n  Default value: `";
        out += a.default_text;
        out += "`\n";
    }
    // Boolean args skip their true/false list.
    if (!a.members.empty() && !a.is_bool()) {
        out += "\n  Possible values:";
        for (const ValueMember& m : a.members) {
            out += "\n  - `";
            out += m.name;
            out += '`';
            if (!m.help.empty()) {
                out += ":\n    ";
                out += m.help;
            }
        }
        out += '\n';
    }
    out += '\n';
}

// Lower-cases the text and turns spaces into '-', so "App Test" becomes "app-test".
std::string anchor(std::string_view full_name) {
    std::string out;
    // Casts to unsigned char before tolower, because passing a negative char value to it is
    // undefined behaviour.
    for (char c : full_name) out += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Single and CommaList render identically; a positional shows only its value name, bracketed and
// followed by "...".
std::string arg_syntax_text(const ArgSpec& arg) {
    std::string out;
    switch (arg.syntax) {
        case ArgSyntax::AttachedBool:
            out = "--" + std::string(arg.long_name) + "[=<" + std::string(arg.value_name) + ">]";
            break;
        case ArgSyntax::Single:
        case ArgSyntax::CommaList:
            out = "--" + std::string(arg.long_name) + " <" + std::string(arg.value_name) + ">";
            break;
        case ArgSyntax::Positional:
            out = "[" + std::string(arg.value_name) + "]...";
            break;
    }
    return out;
}

// The top level always gets the fixed "[OPTIONS] [COMMAND]". A subcommand gets "[OPTIONS]"
// whenever its args span is non-empty, then each visible positional, as in "bin test [OPTIONS]
// [TESTS_TO_RUN]...".
std::string usage_text(std::string_view bin, const CommandSpec* sub) {
    std::string out(bin);
    if (!sub) return out + " [OPTIONS] [COMMAND]";
    out += ' ';
    out += sub->name;
    if (!sub->args.empty()) out += " [OPTIONS]";
    for (const ArgSpec* p : visible(sub->args, true)) out += " " + arg_syntax_text(*p);
    return out;
}

// A null `sub` means the top level, which lists the visible subcommands plus a synthetic "help"
// entry. Every screen gets the help option; only the top level gets the version option.
std::string help_text(std::string_view bin, const CommandSpec* sub, bool long_help) {
    const CommandSpec& spec = sub ? *sub : top_command_spec();
    std::vector<Row> commands, positionals, options;
    if (!sub) {
        for (const CommandSpec& c : subcommand_specs())
            if (!c.hidden) commands.push_back({std::string(c.name), std::string(c.about)});
        commands.push_back({"help", std::string(kHelpCommandAbout)});
    }
    for (const ArgSpec* p : visible(spec.args, true)) positionals.push_back(arg_row(*p, long_help));
    for (const ArgSpec* o : visible(spec.args, false)) options.push_back(arg_row(*o, long_help));
    options.push_back(help_row(long_help));
    if (!sub) options.push_back({"-V, --version", "Print version"});
    // Long help falls back to the short about when a command has no long_about.
    std::string_view about = long_help && !spec.long_about.empty() ? spec.long_about : spec.about;
    return render(about, usage_text(bin, sub), commands, positionals, options, long_help);
}

// Passes no commands and no options, so this screen has only the fixed positional row and no -h
// line.
std::string help_command_help_text(std::string_view bin, bool long_help) {
    std::vector<Row> positionals{{"[COMMAND]...", "Print help for the subcommand(s)"}};
    return render(kHelpCommandAbout, std::string(bin) + " help [COMMAND]...", {}, positionals, {}, long_help);
}

std::string version_text() {
    return std::string(kCommandName) + " " + std::string(kVersion) + "\n";
}

// The message and usage are separated by a blank line, and the text ends with a newline after the
// pointer to --help.
std::string usage_error_text(std::string_view message, std::string_view bin, const CommandSpec* sub) {
    std::string out = "error: ";
    out += message;
    out += "\n\nUsage: ";
    out += usage_text(bin, sub);
    out += "\n\nFor more information, try '--help'.\n";
    return out;
}

// The top spec goes first, followed by the visible subcommands; later code recognises the top
// entry by comparing pointers with commands[0].
std::string markdown_help() {
    const std::string top(kCommandName);
    std::vector<const CommandSpec*> commands{&top_command_spec()};
    for (const CommandSpec& c : subcommand_specs())
        if (!c.hidden) commands.push_back(&c);

    std::string out = "# Command-Line Help for `" + top + "`\n\n";
    out += "This document contains the help content for the `" + top + "` command-line program.\n\n";
    out += "**Command Overview:**\n\n";
    for (const CommandSpec* c : commands) {
        std::string full = c == commands[0] ? top : top + " " + std::string(c->name);
        out += "* [`" + full + "`](#" + anchor(full) + ")\n";
    }
    for (const CommandSpec* c : commands) {
        bool is_top = c == commands[0];
        std::string full = is_top ? top : top + " " + std::string(c->name);
        out += "\n## `" + full + "`\n\n";
        out += c->long_about.empty() ? c->about : c->long_about;
        // The program name passed as `bin` is the top command's name, so usage reads like the top
        // command's own name followed by the subcommand.
        out += "\n\n**Usage:** `" + usage_text(top, is_top ? nullptr : c) + "`\n";
        if (is_top) {
            out += "\n###### **Subcommands:**\n\n";
            // Lists every other entry of `commands`, which means the visible subcommands with
            // their short about; the synthetic "help" command does not appear here.
            for (const CommandSpec* s : commands)
                if (s != c) out += "* `" + std::string(s->name) + "` — " + std::string(s->about) + "\n";
        }
        auto positionals = visible(c->args, true);
        if (!positionals.empty()) {
            out += "\n###### **Arguments:**\n\n";
            for (const ArgSpec* a : positionals) markdown_arg(out, *a);
            // Drops the extra newline from the last markdown_arg so sections are separated by a
            // single blank line.
            out.pop_back();
        }
        auto options = visible(c->args, false);
        if (!options.empty()) {
            out += "\n###### **Options:**\n\n";
            for (const ArgSpec* a : options) markdown_arg(out, *a);
            out.pop_back();
        }
    }
    // The footer ends without a newline.
    out += "\n<hr/>\n\n<small><i>\n    This document was generated automatically from the command description.\n</i></small>";
    return out;
}

}  // namespace velmora::app
