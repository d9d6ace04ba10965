#pragma once
// The dialogue compiler's driver. The loader registers every source file with a `FileHandler`,
// makes the `Compiler` around it and the `Program`, installs the terminal emitter, then calls
// `compile_t2` and `emit_diagnostics`; with an error count of 0 it takes the `Program` and hands
// it on with the `CompiledDialogue`, otherwise `compile_error_message` is its failure.
//
// A problem in a source never stops the compile: it is recorded as a diagnostic at its span, the
// faulty part is left out, and the other files still compile, so one run reports every problem.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "t2/compiler/file_handler.hpp"
#include "t2/program/program.hpp"
#include "t2/conversation/conversation.hpp"
#include "t2/schedule/schedule.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

// Everything the sources compiled to.
struct CompiledDialogue {
    NameMap<Conversation> conversations;            // "source name/key" → conversation
    NameMap<NameMap<NpcSchedule>> schedules;         // canonical NPC name → schedule name → schedule
};

// The compile steps the driver hands each file to; the conversation and schedule compilers fill
// them in, and tests put their own in.
struct CompileSeams {
    // A conversation's table, its name ("source name/key"), the span of its key.
    using ConversationCompiler = Conversation (*)(SpannedTable table, std::string_view name, SourceSpan key_span,
                                                  const Program& program);
    // A schedule file's root table, the schedule's name (the source name) and the file's id; gives
    // canonical NPC name → schedule.
    using ScheduleCompiler = NameMap<NpcSchedule> (*)(SpannedTable root, std::string_view schedule_name, FileId file,
                                                      const Program& program);

    ConversationCompiler compile_conversation = nullptr;
    ScheduleCompiler compile_schedule_file = nullptr;
};

// The compile steps of this build; a step that is missing stops the program when a file needs it.
CompileSeams default_compile_seams();

struct Compiler {
    Program program;
    FileHandler files;
    uint64_t error_count = 0;
    CompileSeams seams = default_compile_seams();
};

// A compiler over the registered files with a `Program` already built.
Compiler new_compiler(FileHandler files, Program program);
// A compiler over the registered files with the `Program` built from the loader's data.
Compiler new_compiler(FileHandler files, ProgramInputs inputs);

// Compiles every registered file, in ascending order of paths. Where two files give the same
// conversation name, or the same schedule name for one NPC, the later path replaces the earlier
// with a WARN naming both files and the key.
CompiledDialogue compile_t2(const Compiler& compiler);

// One file's compiled conversations ("source name/key" → conversation) or schedules.
using FileResult = std::variant<NameMap<Conversation>, NameMap<NpcSchedule>>;
FileResult dispatch_file(const Compiler& compiler, std::string_view source_name, SpannedTable root, FileId file,
                         FileKind kind);

// The file's name without ".toml" and without its middle extension, "\" read as "/":
// npcs\alice.c.toml gives npcs/alice.
std::string source_name(std::string_view path);

// A registered file read into its root table, or the reader's failure with the text's length.
struct ResolvedSource {
    SpannedTable root;
    FileKind kind;
    FileId file;
};
struct SourceReadFailure {
    TomlReadError error;
    uint64_t text_length;
};
using ResolveResult = std::variant<ResolvedSource, SourceReadFailure, std::monostate>;
// std::monostate: no file is registered under the id.
ResolveResult resolve_source_file(const FileHandler& files, FileId file);

// Renders what the installed emitter recorded and adds its error count to the compiler's.
void emit_diagnostics(Compiler& compiler);

// The `Program`, the source texts dropped.
Program take_program(Compiler&& compiler);

// The loader's failure for an error count: "error: could not compile due to previous error", or
// "error: could not compile due to N previous errors"; none for 0.
std::optional<std::string> compile_error_message(uint64_t error_count);

}  // namespace t2
