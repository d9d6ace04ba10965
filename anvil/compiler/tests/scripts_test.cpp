// Every program of the script corpus compiles with verification on and runs with the expected
// transcript, both without optimisation and with two optimisation rounds; the two runs must agree.
// VELMORA_UPDATE_GOLDEN=1 writes the unoptimised transcript as the expectation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "anvil/testing/script_host.hpp"

namespace anvil::compiler::testing {
namespace {

class ScriptCorpus : public ::testing::TestWithParam<ScriptProgram> {};

TEST_P(ScriptCorpus, RunsAsExpectedWithAndWithoutOptimisation) {
    const ScriptProgram& program = GetParam();
    std::string unoptimised;
    {
        ScriptHost host;
        unoptimised = host.run_program(program.files, program.settings(true, 0));
    }
    std::string optimised;
    {
        ScriptHost host;
        optimised = host.run_program(program.files, program.settings(true, 2));
    }
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(program.expected_path, std::ios::binary) << unoptimised;
    }
    EXPECT_EQ(read_text_file(program.expected_path), unoptimised) << "without optimisation";
    EXPECT_EQ(unoptimised, optimised) << "two optimisation rounds changed the result";
}

INSTANTIATE_TEST_SUITE_P(Corpus, ScriptCorpus, ::testing::ValuesIn(find_programs(ANVIL_COMPILER_SCRIPTS)),
                         [](const ::testing::TestParamInfo<ScriptProgram>& info) { return info.param.name; });

}  // namespace
}  // namespace anvil::compiler::testing
