#pragma once
// The static dialogue data that compile tests run against: a `ProgramInputs` written as TOML in
// t2/tests/fixtures/program/program_inputs.toml (the file says what each table holds), and the
// `Program` built from it.

#include <string>
#include <string_view>

#include "t2/program/program.hpp"

namespace t2::test_support {

// Reads inputs in the fixture's form; a text that does not read stops the program.
ProgramInputs read_program_inputs(std::string_view toml_text);

// The path of the fixture file.
std::string fixture_program_path();
ProgramInputs fixture_program_inputs();
Program fixture_program();
// One fixture program for the whole process, built on first use.
const Program& shared_fixture_program();

}  // namespace t2::test_support
