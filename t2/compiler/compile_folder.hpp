#pragma once
// The compile half of loading the dialogue: every conversation and schedule file of the dialogue
// folder registered under its path relative to the folder, compiled with the program built from
// the loader's data, the diagnostics rendered to standard error.

#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/compiler/compiler.hpp"
#include "t2/program/program.hpp"

namespace t2 {

struct DialogueSource {
    std::string path;  // as the asset lists it
    std::string text;
};

struct CompiledFolder {
    CompiledDialogue dialogue;
    Program program;
};

struct CompileFolderOptions {
    // Where the rendered diagnostics go instead of standard error (tests, benchmarks).
    std::string* capture = nullptr;
};

// A file's path relative to the dialogue folder: the part after "folder/", or the whole path when
// it does not lie below the folder.
std::string dialogue_relative_path(std::string_view folder, std::string_view path);

// Registers every file whose name ends in "c.toml" or "s.toml", installs an errors-only terminal
// emitter (a slot already taken stops the program) and compiles. Any diagnostic fails the load
// with "error: could not compile due to …".
anvil::Result<CompiledFolder, std::string> compile_folder(std::string_view folder, std::vector<DialogueSource> files,
                                                          ProgramInputs inputs, CompileFolderOptions options = {});

}  // namespace t2
