#pragma once
// The dialogue source files of one compile: each registered under its path (relative to the
// dialogue folder) in a directory tree and under a random 64-bit id that spans and diagnostics
// carry. It answers the diagnostic renderer's questions about the files.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "anvil/util/diagnostic_render.hpp"
#include "anvil/util/result.hpp"
#include "t2/diagnostics/source_span.hpp"

namespace t2 {

enum class FileKind : uint8_t { Conversation, Schedule };

// The kind a file's name gives it by its middle extension ("c" or "conversation", "s" or
// "schedule", in any ASCII case): alice.c.toml, Alice.Conversation.toml and week.s.toml are
// sources; c.toml, t2_init.toml and notes.txt.toml are not.
std::optional<FileKind> file_kind(std::string_view path);

struct SourceFile {
    std::string text;
    FileKind kind = FileKind::Conversation;
};

// Failures of the directory tree (a broken precondition of whoever registers files).
enum class FileHandlerError : uint8_t { BadPath, EmptyName, DuplicateName };
std::string_view file_handler_error_name(FileHandlerError error);

// Where new file ids come from; the default draws from a generator of the calling thread seeded
// from the system.
using FileIdSource = uint64_t (*)();
uint64_t thread_random_file_id();

class FileHandler final : public anvil::util::DiagnosticSources {
public:
    explicit FileHandler(FileIdSource ids = &thread_random_file_id);
    FileHandler(FileHandler&&) noexcept;
    FileHandler& operator=(FileHandler&&) noexcept;
    ~FileHandler() override;

    // Registers the file when its name gives it a kind, else drops the text. Paths are split at
    // "/" (empty components skipped); a path registered twice is a broken precondition and stops
    // the program.
    void open_source_file(std::string path, std::string text);

    // The tree operations behind `open_source_file`.
    void create_directories(std::string_view directory);
    anvil::Result<void, FileHandlerError> add_source_file(std::string_view path, SourceFile file);

    std::optional<std::string_view> path_of(FileId id) const;
    std::optional<FileId> id_of(std::string_view path) const;
    const SourceFile* find_file(std::string_view path) const;
    size_t file_count() const { return paths_.size(); }
    // Every registered file as (path, id), in ascending byte order of paths.
    std::vector<std::pair<std::string, FileId>> files_in_path_order() const;

    // Source queries of the diagnostic renderer. An unknown id is the renderer's file-missing
    // error; line starts are found once per file.
    anvil::Result<std::string_view, anvil::util::RenderError> file_name(uint64_t file) const override;
    anvil::Result<std::string_view, anvil::util::RenderError> file_source(uint64_t file) const override;
    anvil::Result<uint64_t, anvil::util::RenderError> line_index(uint64_t file, uint64_t offset) const override;
    anvil::Result<anvil::util::ByteRange, anvil::util::RenderError> line_range(uint64_t file, uint64_t line) const override;
    anvil::Result<anvil::util::SourceLocation, anvil::util::RenderError> location(uint64_t file,
                                                                               uint64_t offset) const override;

private:
    struct Directory;
    struct Registered {
        std::string path;
        mutable std::unique_ptr<anvil::util::LineStarts> lines;  // made on the first query
    };

    anvil::Result<Directory*, FileHandlerError> find_directory(std::string_view path);
    // The registered file under a known id with its line starts.
    std::pair<const SourceFile*, const anvil::util::LineStarts*> known_file(const Registered& entry) const;
    anvil::Result<const Registered*, anvil::util::RenderError> registered(uint64_t file) const;

    FileIdSource ids_source_;
    std::unique_ptr<Directory> root_;
    std::unordered_map<FileId, Registered> paths_;
    std::unordered_map<std::string, FileId> ids_;
};

}  // namespace t2
