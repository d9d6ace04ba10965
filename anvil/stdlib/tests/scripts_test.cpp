// Every program of the standard library's script corpus runs with the expected transcript, both
// without optimisation and with two optimisation rounds; the two runs must agree.
// VELMORA_UPDATE_GOLDEN=1 writes the unoptimised transcript as the expectation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "anvil/stdlib/tests/script_runner.hpp"

namespace anvil::stdlib::testing {
namespace {

using compiler::testing::ScriptProgram;

class StdlibScripts : public ::testing::TestWithParam<ScriptProgram> {};

TEST_P(StdlibScripts, RunAsExpectedWithAndWithoutOptimisation) {
    const ScriptProgram& program = GetParam();
    const std::string unoptimised = run_script_program(program, 0);
    const std::string optimised = run_script_program(program, 2);
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(program.expected_path, std::ios::binary) << unoptimised;
    }
    EXPECT_EQ(compiler::testing::read_text_file(program.expected_path), unoptimised) << "without optimisation";
    EXPECT_EQ(unoptimised, optimised) << "two optimisation rounds changed the result";
}

INSTANTIATE_TEST_SUITE_P(Corpus, StdlibScripts,
                         ::testing::ValuesIn(compiler::testing::find_programs(ANVIL_STDLIB_SCRIPTS)),
                         [](const ::testing::TestParamInfo<ScriptProgram>& info) { return info.param.name; });

}  // namespace
}  // namespace anvil::stdlib::testing
