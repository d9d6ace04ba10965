/*
 * Drives a compile over the registered files. Each file is read into its root table, handed by
 * kind to the conversation or schedule step in the compiler's seams, and merged into one
 * CompiledDialogue in which later paths win. Diagnostics raised along the way go to the installed
 * error emitter. emit_diagnostics renders them and folds their count into error_count, which
 * compile_error_message turns into the failure. take_program consumes the compiler, so it comes
 * last.
 */
#include "t2/compiler/compiler.hpp"

#include <map>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/diagnostics/log.hpp"

namespace t2 {

CompileSeams default_compile_seams() {
    CompileSeams seams;
    seams.compile_conversation = compile_conversation;
    seams.compile_schedule_file = compile_schedule_file;
    return seams;
}

Compiler new_compiler(FileHandler files, Program program) {
    // The seams are reset to this build's defaults; a test that wants its own assigns
    // compiler.seams afterwards.
    return Compiler{std::move(program), std::move(files), 0, default_compile_seams()};
}

Compiler new_compiler(FileHandler files, ProgramInputs inputs) {
    return new_compiler(std::move(files), build_program(std::move(inputs)));
}

std::string source_name(std::string_view path) {
    constexpr std::string_view kEnding = ".toml";
    if (path.size() < kEnding.size() || path.substr(path.size() - kEnding.size()) != kEnding)
        anvil::fatal("registered dialogue source " + std::string(path) + " does not end in .toml");
    std::string_view stem = path.substr(0, path.size() - kEnding.size());
    // rfind on the stem takes the last dot, so only the middle extension is cut: "a.b.c.toml"
    // gives "a.b".
    size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos)
        anvil::fatal("registered dialogue source " + std::string(path) + " has no middle extension");
    std::string name(stem.substr(0, dot));
    // Separators are normalised after the cut, so a backslash path and a "/" path give the same
    // source name.
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

ResolveResult resolve_source_file(const FileHandler& files, FileId file) {
    std::optional<std::string_view> path = files.path_of(file);
    if (!path) return std::monostate{};
    const SourceFile* source = files.find_file(*path);
    if (!source) anvil::fatal("registered dialogue source " + std::string(*path) + " is missing from the file tree");
    auto read = read_source_value(source->text, file);
    // The text length lets the caller span the whole file when the reader fails.
    if (!read) return SourceReadFailure{std::move(read).error(), source->text.size()};
    SourceValue root = std::move(read).value();
    SourceSpan span = root.span();
    return ResolvedSource{SpannedTable{span, std::move(root.as_table())}, source->kind, file};
}

FileResult dispatch_file(const Compiler& compiler, std::string_view name, SpannedTable root, FileId file,
                         FileKind kind) {
    if (kind == FileKind::Schedule) {
        if (!compiler.seams.compile_schedule_file) anvil::fatal("no schedule compiler is part of this build");
        return compiler.seams.compile_schedule_file(std::move(root), name, file, compiler.program);
    }
    NameMap<Conversation> conversations;
    // Each top-level key is one conversation. A value that is not a table is reported and left
    // out, while the rest of the file still compiles.
    for (SourceEntry& entry : root.entries.take_remaining()) {
        std::string conversation_name = std::string(name) + "/" + entry.key.text;
        if (!entry.value.is(ValueKind::Table)) {
            report<MismatchedTypes>(entry.value.span(), "Table", std::string(entry.value.kind_name()));
            continue;
        }
        if (!compiler.seams.compile_conversation) anvil::fatal("no conversation compiler is part of this build");
        SourceSpan table_span = entry.value.span();
        Conversation compiled = compiler.seams.compile_conversation(
            SpannedTable{table_span, std::move(entry.value.as_table())}, conversation_name, entry.key.span,
            compiler.program);
        conversations.insert_or_assign(std::move(conversation_name), std::move(compiled));
    }
    return conversations;
}

CompiledDialogue compile_t2(const Compiler& compiler) {
    CompiledDialogue out;
    // Which file gave each entry, to name both when a later file replaces it.
    NameMap<std::string> conversation_files;
    std::map<std::pair<std::string, std::string>, std::string> schedule_files;
    // Path order makes replacement deterministic: the path that sorts last supplies the surviving
    // entry, whatever order the files were registered in.
    for (const auto& [path, id] : compiler.files.files_in_path_order()) {
        if (id == kReservedFileId) continue;
        ResolveResult resolved = resolve_source_file(compiler.files, id);
        // Every id here came from files_in_path_order, so a missing path means the handler's two
        // maps disagree.
        if (std::holds_alternative<std::monostate>(resolved)) anvil::fatal("couldn't find path");
        if (auto* failure = std::get_if<SourceReadFailure>(&resolved)) {
            // A file that fails to read is reported over its whole text, from 0 to its length,
            // with the reader's offset, and is then skipped.
            report<InputError>(SourceSpan{id, 0, failure->text_length}, std::move(failure->error.message),
                               failure->error.offset);
            continue;
        }
        ResolvedSource& source = std::get<ResolvedSource>(resolved);
        std::string name = source_name(path);
        FileResult result = dispatch_file(compiler, name, std::move(source.root), id, source.kind);

        if (auto* conversations = std::get_if<NameMap<Conversation>>(&result)) {
            for (auto& [key, conversation] : *conversations) {
                // try_emplace records the first file for a key. On a repeat, origin points at the
                // earlier path; the warning names it, and then it is updated to this path, so a
                // third file's warning names the second file.
                auto [origin, fresh] = conversation_files.try_emplace(key, path);
                if (!fresh) {
                    log_warn(compiler_log(), "conversation `{}` from {} replaces the one from {}", key, path,
                             origin->second);
                    origin->second = path;
                }
                out.conversations.insert_or_assign(key, std::move(conversation));
            }
        } else {
            for (auto& [npc, schedule] : std::get<NameMap<NpcSchedule>>(result)) {
                // Schedules are keyed by the pair (npc, schedule name), so different files may
                // give one NPC different schedules. Only a repeated pair replaces, e.g.
                // "npcs/a.s.toml" and "npcs/a.schedule.toml" both have the schedule name npcs/a.
                auto [origin, fresh] = schedule_files.try_emplace({npc, name}, path);
                if (!fresh) {
                    log_warn(compiler_log(), "schedule `{}` of npc `{}` from {} replaces the one from {}", name, npc,
                             path, origin->second);
                    origin->second = path;
                }
                // operator[] creates the NPC's inner map on its first schedule.
                out.schedules[npc].insert_or_assign(name, std::move(schedule));
            }
        }
    }
    return out;
}

void emit_diagnostics(Compiler& compiler) {
    // An empty result adds nothing, and error_count keeps its value.
    std::optional<uint64_t> count = error_emitter().emit(compiler.files);
    if (!count) return;
    // The check comes before the add: with error_count at UINT64_MAX - 2 and a count of 3, the sum
    // would wrap, so the program stops instead.
    if (compiler.error_count > UINT64_MAX - *count) anvil::fatal("dialogue error count overflowed");
    compiler.error_count += *count;
}

Program take_program(Compiler&& compiler) {
    Program program = std::move(compiler.program);
    // Moving the handler into a local frees the source texts and line caches on return, while the
    // program goes to the caller.
    FileHandler dropped = std::move(compiler.files);
    return program;
}

std::optional<std::string> compile_error_message(uint64_t error_count) {
    if (error_count == 0) return std::nullopt;
    if (error_count == 1) return std::string("error: could not compile due to previous error");
    return "error: could not compile due to " + std::to_string(error_count) + " previous errors";
}

}  // namespace t2
