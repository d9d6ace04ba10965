/*
 * Filters the asset's files down to conversation and schedule sources, registers each under its
 * folder-relative path, and builds the compiler and its program from the inputs. It then installs
 * the emitter, compiles, renders the diagnostics and turns a nonzero error count into the failure
 * string. The emitter must be installed before compile_t2 so every report raised during the
 * compile has somewhere to go.
 */
#include "t2/compiler/compile_folder.hpp"

#include <memory>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "t2/diagnostics/error.hpp"
#include "t2/diagnostics/terminal_emitter.hpp"

namespace t2 {

namespace {

// The test looks only at the end of the name, so "c.toml" passes here and is dropped later by
// file_kind. The long forms file_kind accepts, such as x.conversation.toml, never get past this
// filter.
bool is_dialogue_source(std::string_view path) {
    auto ends_with = [&](std::string_view end) {
        return path.size() >= end.size() && path.substr(path.size() - end.size()) == end;
    };
    return ends_with("c.toml") || ends_with("s.toml");
}

}  // namespace

std::string dialogue_relative_path(std::string_view folder, std::string_view path) {
    // Example: folder "dialogue" and path "dialogue/npcs/a.c.toml" give "npcs/a.c.toml".
    // "dialogue2/a.c.toml" fails the separator check and stays whole, and so does any path when
    // folder is empty.
    if (!folder.empty() && path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
        (path[folder.size()] == '/' || path[folder.size()] == '\\'))
        return std::string(path.substr(folder.size() + 1));
    return std::string(path);
}

anvil::Result<CompiledFolder, std::string> compile_folder(std::string_view folder, std::vector<DialogueSource> files,
                                                          ProgramInputs inputs, CompileFolderOptions options) {
    FileHandler handler;
    for (DialogueSource& file : files)
        if (is_dialogue_source(file.path))
            handler.open_source_file(dialogue_relative_path(folder, file.path), std::move(file.text));
    Compiler compiler = new_compiler(std::move(handler), std::move(inputs));

    std::unique_ptr<ErrorEmitter> emitter = options.capture
                                                ? std::make_unique<TerminalEmitter>(true, false, options.capture)
                                                : std::make_unique<TerminalEmitter>(true);
    if (auto installed = set_error_emitter(std::move(emitter)); !installed) anvil::fatal(installed.error());

    CompiledDialogue dialogue = compile_t2(compiler);
    emit_diagnostics(compiler);
    if (std::optional<std::string> failure = compile_error_message(compiler.error_count))
        return anvil::unexpected(std::move(*failure));
    return CompiledFolder{std::move(dialogue), take_program(std::move(compiler))};
}

}  // namespace t2
