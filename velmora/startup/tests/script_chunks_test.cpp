// The script chunks: the generated configuration chunk carries the run configuration.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/app/cli.hpp"
#include "velmora/startup/script_chunks.hpp"

namespace velmora::startup {
namespace {

// Puts the program name in front as the first argument before parsing. Args that do not parse to a
// Cli fail the expectation, and std::get then throws.
app::Config config_of(std::vector<std::string_view> args) {
    args.insert(args.begin(), "velmora");
    auto parsed = app::parse_arguments(args);
    EXPECT_TRUE(std::holds_alternative<app::Cli>(parsed));
    return std::get<app::Cli>(parsed).config;
}

TEST(SyntheticConfig, TheChunkCarriesTheRunConfiguration) {
    const std::string head =
        "\n"
        "// This is a synthetic file of GML config macros, created on bootup based on the [`Config`]\n"
        "// passed in as a CLI command or inferred when none is given.\n";
    // The default config gives the debug and language macros false, RUN_TATTLETALE and
    // OPEN_FULLSCREEN true, and AUTO_START "off".
    EXPECT_EQ(synthetic_config_macros(app::Config{}),
              head +
                  "#macro DEBUG_TOOLS false\n"
                  "#macro DEBUG_ASSERTIONS false\n"
                  "#macro ALL_LANGUAGES false\n"
                  "#macro RUN_TATTLETALE true\n"
                  "#macro OPEN_FULLSCREEN true\n"
                  "#macro AUTO_START \"off\"\n");
    // Flags given with =true turn their macros on; --auto-start takes its value as the next
    // argument and is written as a quoted string.
    EXPECT_EQ(synthetic_config_macros(config_of({"--debug-tools=true", "--debug-assertions=true",
                                                 "--all-languages=true", "--auto-start", "continue"})),
              head +
                  "#macro DEBUG_TOOLS true\n"
                  "#macro DEBUG_ASSERTIONS true\n"
                  "#macro ALL_LANGUAGES true\n"
                  "#macro RUN_TATTLETALE true\n"
                  "#macro OPEN_FULLSCREEN true\n"
                  "#macro AUTO_START \"continue\"\n");
    // A bare flag stands for its default.
    EXPECT_EQ(synthetic_config_macros(config_of({"--debug-tools"})), synthetic_config_macros(app::Config{}));
    // Only the AUTO_START line is checked here: "new" appears quoted in its macro.
    EXPECT_NE(synthetic_config_macros(config_of({"--auto-start", "new"})).find("#macro AUTO_START \"new\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace velmora::startup
