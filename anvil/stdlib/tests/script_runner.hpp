#pragma once
// Runs a standard-library script program through the compiler's script host and gives its
// transcript: what the script wrote with `show_debug_message` (standard output, captured while the
// program runs), then what the host itself recorded (`print` lines, "=> values", an uncaught
// error with its script frames, or the compile error). The programs are in the folder
// `ANVIL_STDLIB_SCRIPTS` (`compiler::testing::find_programs` lists them).

#include <cstdint>
#include <string>

#include "anvil/testing/script_host.hpp"

namespace anvil::stdlib::testing {

// Compiles the program with verification on and `rounds` optimisation rounds and runs it on a
// fresh heap.
std::string run_script_program(const compiler::testing::ScriptProgram& program, uint8_t rounds);

// The same with the plain loop or the decoded code as asked; for a failed run, the error's frames
// with their instruction numbers (`ScriptHost::error_positions`) follow the transcript.
std::string run_script_program_with(const compiler::testing::ScriptProgram& program, uint8_t rounds,
                                    bool plain_dispatch);

}  // namespace anvil::stdlib::testing
