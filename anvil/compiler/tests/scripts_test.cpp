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

// Transcripts hide heap addresses, and only those: a path or name that happens to hold "0x"
// stays as it is, or its expected text could never match.
TEST(TranscriptAddresses, OnlyWholeHexWordsAreHidden) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"struct at 0x55d0c2a4 freed", "struct at 0x\u2026 freed"},
        {"(0xAB)", "(0x\u2026)"},
        {"0x1f", "0x\u2026"},
        {"/tmp/sandbox_0xBj4A/Velmora", "/tmp/sandbox_0xBj4A/Velmora"},
        {"/tmp/sandbox_0xBABE/x", "/tmp/sandbox_0xBABE/x"},
        {"a0x12 0x12g 0x", "a0x12 0x12g 0x"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_without_addresses(out, c.text);
        EXPECT_EQ(out, c.shown) << c.text;
    }
}

}  // namespace
}  // namespace anvil::compiler::testing
