/*
 * Declares the command description as static tables: the value lists, the multi-paragraph long
 * help texts, the argument arrays of the top level and the test subcommand, the top CommandSpec
 * and the subcommands. The accessors hand out spans over these arrays, so every ArgSpec,
 * CommandSpec and members span points into storage that lives for the whole program. The
 * value_members specializations expose the same lists to code that is generic over the value
 * enums, and bool_members exposes the true/false spellings.
 */
#include "velmora/app/cli_spec.hpp"

#include <array>

namespace velmora::app {

namespace {

// The member order here is the order the values appear in the help and the Markdown.
constexpr std::array kAutoStart = {
    ValueMember{"off", "Boot to the main menu normally"},
    ValueMember{"continue", "Skip the main menu and load the most recent save"},
    ValueMember{"new", "Skip the main menu and start a new game"},
};
constexpr std::array kAutoProfile = {
    ValueMember{"none", "Don't auto-profile at all"},
    ValueMember{"capture", "Launch `tracy-capture`, which is a process capture"},
    ValueMember{"profile", "Launch `tracy-profile` which is the full GUI"},
};
// Every help is empty, so has_member_help is false: long help shows the one-line "[possible
// values: ...]" form, and the Markdown lists bare names without a colon.
constexpr std::array kSeason = {
    ValueMember{"spring", ""}, ValueMember{"summer", ""}, ValueMember{"fall", ""}, ValueMember{"winter", ""},
};
constexpr std::array kLanguageCode = {
    ValueMember{"eng", ""}, ValueMember{"jpn", ""}, ValueMember{"zh-Hans", ""}, ValueMember{"zh-Hant", ""},
    ValueMember{"spa", ""}, ValueMember{"fra", ""}, ValueMember{"kor", ""}, ValueMember{"rus", ""},
};
constexpr std::array kDateableNpc = {
    ValueMember{"pellara", ""}, ValueMember{"grunde", ""}, ValueMember{"vorimus", ""},
    ValueMember{"tessaly", ""}, ValueMember{"orrin", ""},   ValueMember{"kestrel", ""},
    ValueMember{"lowen", ""},   ValueMember{"dunmore", ""}, ValueMember{"siveth", ""},
    ValueMember{"taddo", ""},   ValueMember{"ombrelle", ""}, ValueMember{"quorvel", ""},
};
// Shared by every AttachedBool argument and returned by bool_members; markdown_arg does not list
// it.
constexpr std::array kBool = {ValueMember{"true", ""}, ValueMember{"false", ""}};

// Paragraphs are separated by "\n\n", and append_indented writes those blank lines without indent.
// The short help shows only the separate one-line `help`.
constexpr std::string_view kAutoProfileLongHelp =
    "When set, we'll try to start a tracy-capture or tracy-profile session as a sub-process using the "
    "included tracy-capture exe in the repository.\n"
    "\n"
    "This will dump the tracy-output to `target/capture.tracy`\n"
    "\n"
    "This only does something with the `profile` feature enabled.";

// Continuation lines start with two spaces, so they stay indented under their bullet once the long
// layout adds its ten-space indent.
constexpr std::string_view kTestsToRunLongHelp =
    "The names of the tests to run.\n"
    "\n"
    "- `standard` for the standard suite of tests.\n"
    "- `all` for every test.\n"
    "\n"
    "There are also some important longer tests which we run often:\n"
    "- `general_cutscenes` to run miscellaneous cutscenes. Note: this test\n"
    "  generally requires `all-unlocks` to be true.\n"
    "- `shooting_star` to run all shooting star event scenes.\n"
    "- `main_story` to run the main town story sections.\n"
    "- `dragon_story` to run the dragon (mines) story sections.\n"
    "- `festivals` to run all the festivals except shooting star's variants.\n"
    "- `dateable_progression` to run every heart event for the NPC set in `npc_test_target`.\n"
    "  When running `dateable_progression`, you *must* also set an `npc_test_target`.";

// Fields follow ArgSpec's order: id, long name, value name, syntax, members, help, long help,
// default text, then hidden. A trailing `true` hides the argument from help, usage and Markdown.
// An empty long help makes the long form repeat `help`, and `{}` members (fps) mean a free value
// with no possible-values list.
const std::array kConfigArgs = {
    ArgSpec{"all_unlocks", "all-unlocks", "ALL_UNLOCKS", ArgSyntax::AttachedBool, kBool,
            "Starts new save files with all content available by default", "", "false"},
    ArgSpec{"story_events", "story-events", "STORY_EVENTS", ArgSyntax::AttachedBool, kBool,
            "Enables cutscene triggers for story events starting with the prologue and continuing through the "
            "rest of the story's events",
            "", "true"},
    ArgSpec{"debug_tools", "debug-tools", "DEBUG_TOOLS", ArgSyntax::AttachedBool, kBool,
            "Enables tools like `Bugger`, `obj_cosmic_debug`, and other debugging based code paths", "", "false"},
    ArgSpec{"debug_assertions", "debug-assertions", "DEBUG_ASSERTIONS", ArgSyntax::AttachedBool, kBool,
            "Enables stricter error checking in various places around the code base", "", "false"},
    ArgSpec{"all_languages", "all-languages", "ALL_LANGUAGES", ArgSyntax::AttachedBool, kBool,
            "Makes all languages available in the settings regardless if they're marked as `ship`", "", "false",
            true},
    ArgSpec{"auto_start", "auto-start", "AUTO_START", ArgSyntax::Single, kAutoStart,
            "Skips the main menu on boot. `continue` loads the most recent save, `new` starts a new game", "",
            "off"},
    ArgSpec{"fps", "fps", "FPS", ArgSyntax::Single, {},
            "The target fps for the game. The game is only intended to be played at 60", "", "60"},
    ArgSpec{"auto_profile", "auto-profile", "AUTO_PROFILE", ArgSyntax::Single, kAutoProfile,
            "When set, we'll try to start a tracy-capture or tracy-profile session as a sub-process using the "
            "included tracy-capture exe in the repository",
            kAutoProfileLongHelp, "none", true},
};

// tests_to_run has no long name and positional syntax, so it appears in the usage line and under
// Arguments. npc_test_target's empty default means no default is shown. saves and languages are
// hidden.
const std::array kTestArgs = {
    ArgSpec{"tests_to_run", "", "TESTS_TO_RUN", ArgSyntax::Positional, {}, "The names of the tests to run.",
            kTestsToRunLongHelp, "standard"},
    ArgSpec{"npc_test_target", "npc-test-target", "NPC_TEST_TARGET", ArgSyntax::Single, kDateableNpc,
            "The target npc to write, used for the test `dateable_progression`", "", ""},
    ArgSpec{"seasons", "seasons", "SEASONS", ArgSyntax::CommaList, kSeason, "What seasons to run the given tests in",
            "", "spring"},
    ArgSpec{"saves", "saves", "SAVES", ArgSyntax::CommaList, {},
            "The names of the saves to run for the `save_upgrade` test", "", "", true},
    ArgSpec{"languages", "languages", "LANGUAGES", ArgSyntax::CommaList, kLanguageCode,
            "What languages to run the tests in", "", "eng", true},
};

// The fields are name, about, long_about and args; long_about is what --help and the Markdown
// show.
const CommandSpec kTop{
    "Velmora", "A cozy CLI interface for a cozy game.",
    "Start your new life via the command line! Use these tools to test Velmora.", kConfigArgs};

// This order is the listing order in help and Markdown. "markdown" is hidden, so it is left out of
// both listings, but find_subcommand_spec still finds it. sha and markdown have no args, so their
// usage line has no "[OPTIONS]".
const std::array kSubcommands = {
    CommandSpec{"test", "Runs the test suite", "", kTestArgs},
    CommandSpec{"sha",
                "Returns the Git Sha which was the most current when the game was built, if we happen to know it. "
                "If we don't, nothing is written and an error is returned",
                "", {}},
    CommandSpec{"markdown",
                "Returns the help information as markdown. This is useful for building up documentation", "", {},
                true},
};

}  // namespace

// Each specialization returns the same array that the help prints for that enum.
template <>
std::span<const ValueMember> value_members<AutoStart>() { return kAutoStart; }
template <>
std::span<const ValueMember> value_members<AutoProfile>() { return kAutoProfile; }
template <>
std::span<const ValueMember> value_members<Season>() { return kSeason; }
template <>
std::span<const ValueMember> value_members<LanguageCode>() { return kLanguageCode; }
template <>
std::span<const ValueMember> value_members<DateableNpc>() { return kDateableNpc; }

std::span<const ValueMember> bool_members() { return kBool; }

// Both accessors return references into static storage, so callers can keep them for the life of
// the program.
const CommandSpec& top_command_spec() { return kTop; }
std::span<const CommandSpec> subcommand_specs() { return kSubcommands; }

// Runs a linear, exact and case-sensitive match over the subcommands, hidden ones included; the
// top-level name is not searched, and an unknown name gives null.
const CommandSpec* find_subcommand_spec(std::string_view name) {
    for (const CommandSpec& c : kSubcommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace velmora::app
