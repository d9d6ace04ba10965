// Every program of both script corpora (the compiler's and the standard library's) runs alike on
// the decoded code and on the plain loop that runs the bytecode itself: the same transcript, the
// same uncaught error, and the same frames with the same instruction numbers in its backtrace,
// without optimisation and with two optimisation rounds.

#include <gtest/gtest.h>

#include "anvil/stdlib/tests/script_runner.hpp"

namespace anvil::stdlib::testing {
namespace {

using compiler::testing::ScriptProgram;

std::vector<ScriptProgram> both_corpora() {
    std::vector<ScriptProgram> all = compiler::testing::find_programs(ANVIL_COMPILER_SCRIPTS);
    for (ScriptProgram& p : compiler::testing::find_programs(ANVIL_STDLIB_SCRIPTS)) {
        p.name = "stdlib_" + p.name;
        all.push_back(std::move(p));
    }
    return all;
}

class DispatchLoops : public ::testing::TestWithParam<ScriptProgram> {};

TEST_P(DispatchLoops, DecodedCodeRunsAsThePlainLoop) {
    const ScriptProgram& program = GetParam();
    for (uint8_t rounds : {0, 2}) {
        const std::string plain = run_script_program_with(program, rounds, true);
        const std::string decoded = run_script_program_with(program, rounds, false);
        EXPECT_EQ(plain, decoded) << int(rounds) << " optimisation rounds";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpora, DispatchLoops, ::testing::ValuesIn(both_corpora()),
                         [](const ::testing::TestParamInfo<ScriptProgram>& info) { return info.param.name; });

}  // namespace
}  // namespace anvil::stdlib::testing
