/*
 * Keeps the registered sources in two forms. One is a tree of Directory nodes that holds each
 * SourceFile by path component; the other is two maps linking each raw path to a randomly drawn
 * FileId. open_source_file fills both. Compile steps look texts up by path through the tree, while
 * the diagnostic renderer asks by id, which goes through paths_ to the path and then through the
 * tree. A file's line starts are built on the renderer's first query and cached in its Registered
 * entry.
 */
#include "t2/compiler/file_handler.hpp"

#include <algorithm>
#include <random>

#include "anvil/util/fatal.hpp"

namespace t2 {

namespace {

using anvil::util::RenderError;

// The components of a path split at "/", empty ones skipped.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t from = 0;
    // Using <= lets the loop run to from == size and pick up the final component. "a//b/" gives
    // "a" and "b"; "" and "/" give none.
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > from) out.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return out;
}

// The directory part and the last component of a path ("" and the path when it has no "/").
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

struct FileHandler::Directory {
    // The transparent comparator lets find take a string_view component without building a string.
    // Each name holds either a subdirectory or a file.
    std::map<std::string, std::variant<std::unique_ptr<Directory>, SourceFile>, std::less<>> entries;
};

std::optional<FileKind> file_kind(std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    // An empty path, or a last component of "." or "..", names no file, so it has no kind.
    if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
    std::string_view name = parts.back();
    size_t last_dot = name.rfind('.');
    if (last_dot == std::string_view::npos) return std::nullopt;
    std::string_view stem = name.substr(0, last_dot);
    size_t middle_dot = stem.rfind('.');
    // A name with a single dot, such as "c.toml", has no middle extension and is not a source.
    if (middle_dot == std::string_view::npos) return std::nullopt;
    // Only the part between the last two dots counts: "notes.txt.toml" gives "txt", which matches
    // neither kind.
    std::string middle = ascii_lower(stem.substr(middle_dot + 1));
    if (middle == "conversation" || middle == "c") return FileKind::Conversation;
    if (middle == "schedule" || middle == "s") return FileKind::Schedule;
    return std::nullopt;
}

std::string_view file_handler_error_name(FileHandlerError error) {
    switch (error) {
        case FileHandlerError::BadPath: return "BadPath";
        case FileHandlerError::EmptyName: return "EmptyName";
        case FileHandlerError::DuplicateName: return "DuplicateName";
    }
    // Reached only with a value outside the enumerators.
    return "BadPath";
}

uint64_t thread_random_file_id() {
    // Each thread has its own generator, seeded on that thread's first call from four
    // random_device draws, so threads share no generator state.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return generator();
}

FileHandler::FileHandler(FileIdSource ids) : ids_source_(ids), root_(std::make_unique<Directory>()) {}
FileHandler::FileHandler(FileHandler&&) noexcept = default;
FileHandler& FileHandler::operator=(FileHandler&&) noexcept = default;
FileHandler::~FileHandler() = default;

void FileHandler::create_directories(std::string_view directory) {
    Directory* at = root_.get();
    for (std::string_view part : components(directory)) {
        auto it = at->entries.find(part);
        if (it == at->entries.end())
            it = at->entries.emplace(std::string(part), std::make_unique<Directory>()).first;
        auto* sub = std::get_if<std::unique_ptr<Directory>>(&it->second);
        // Returning here leaves the path without its directory. The find_directory call in
        // add_source_file then fails with BadPath, which open_source_file turns into a fatal stop.
        if (!sub) return;  // a file of that name: adding below it reports the bad path
        at = sub->get();
    }
}

anvil::Result<FileHandler::Directory*, FileHandlerError> FileHandler::find_directory(std::string_view path) {
    Directory* at = root_.get();
    for (std::string_view part : components(path)) {
        auto it = at->entries.find(part);
        if (it == at->entries.end()) return anvil::unexpected(FileHandlerError::BadPath);
        auto* sub = std::get_if<std::unique_ptr<Directory>>(&it->second);
        if (!sub) return anvil::unexpected(FileHandlerError::BadPath);
        at = sub->get();
    }
    return at;
}

anvil::Result<void, FileHandlerError> FileHandler::add_source_file(std::string_view path, SourceFile file) {
    auto [directory, name] = split_last(path);
    // The directories must already exist; add_source_file creates none.
    Directory* at = ANVIL_TRY(find_directory(directory));
    // An empty name comes from a path ending in "/", e.g. "npcs/".
    if (name.empty()) return anvil::unexpected(FileHandlerError::EmptyName);
    // DuplicateName covers both a file and a directory that already use the name.
    if (at->entries.contains(name)) return anvil::unexpected(FileHandlerError::DuplicateName);
    at->entries.emplace(std::string(name), std::move(file));
    return {};
}

void FileHandler::open_source_file(std::string path, std::string text) {
    std::optional<FileKind> kind = file_kind(path);
    if (!kind) return;
    // The directories must exist before add_source_file can place the file. A file standing in the
    // way surfaces as BadPath from add_source_file.
    create_directories(split_last(path).first);
    auto added = add_source_file(path, SourceFile{std::move(text), *kind});
    if (!added)
        anvil::fatal("dialogue source " + path + " could not be registered: " +
                     std::string(file_handler_error_name(added.error())));
    // ids_ is keyed by the raw path, while the tree skips empty components. So "a//b.c.toml" and
    // "a/b.c.toml" reach the same tree slot and already stop at DuplicateName above.
    if (ids_.contains(path)) anvil::fatal("dialogue source " + path + " registered twice");
    // A drawn id that is taken or reserved is drawn again, so no file is ever passed over.
    FileId id = ids_source_();
    // Redraws stop after 1000 attempts. A FileIdSource that keeps returning a taken id therefore
    // stops the program instead of looping forever.
    for (int attempt = 0; id == kReservedFileId || paths_.contains(id); ++attempt) {
        if (attempt == 1000) anvil::fatal("no free dialogue file id could be drawn");
        id = ids_source_();
    }
    ids_.emplace(path, id);
    // lines stays null until the renderer first asks about this file.
    paths_.emplace(id, Registered{std::move(path), nullptr});
}

std::optional<std::string_view> FileHandler::path_of(FileId id) const {
    auto it = paths_.find(id);
    if (it == paths_.end()) return std::nullopt;
    return std::string_view(it->second.path);
}

std::optional<FileId> FileHandler::id_of(std::string_view path) const {
    // A std::string is built for each lookup, because ids_ hashes std::string keys without
    // transparent lookup.
    auto it = ids_.find(std::string(path));
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

const SourceFile* FileHandler::find_file(std::string_view path) const {
    auto [directory, name] = split_last(path);
    const Directory* at = root_.get();
    for (std::string_view part : components(directory)) {
        auto it = at->entries.find(part);
        if (it == at->entries.end()) return nullptr;
        auto* sub = std::get_if<std::unique_ptr<Directory>>(&it->second);
        if (!sub) return nullptr;
        at = sub->get();
    }
    // The last component is looked up as it stands, so a path ending in "/" looks for an empty
    // name and finds nothing.
    auto it = at->entries.find(name);
    if (it == at->entries.end()) return nullptr;
    // A directory under the name gives null, just like a missing entry.
    return std::get_if<SourceFile>(&it->second);
}

std::vector<std::pair<std::string, FileId>> FileHandler::files_in_path_order() const {
    std::vector<std::pair<std::string, FileId>> out;
    out.reserve(paths_.size());
    for (const auto& [id, entry] : paths_) out.emplace_back(entry.path, id);
    // The pairs sort by path first. Paths in paths_ are unique, so the id never decides the order.
    std::sort(out.begin(), out.end());
    return out;
}

anvil::Result<const FileHandler::Registered*, RenderError> FileHandler::registered(uint64_t file) const {
    auto it = paths_.find(file);
    // The zero offsets carry no position; only the kind matters for a missing file.
    if (it == paths_.end()) return anvil::unexpected(RenderError{RenderError::Kind::FileMissing, 0, 0});
    return &it->second;
}

std::pair<const SourceFile*, const anvil::util::LineStarts*> FileHandler::known_file(const Registered& entry) const {
    const SourceFile* source = find_file(entry.path);
    // open_source_file added every registered id to the tree, so a failed lookup here means the
    // tree and the maps no longer match.
    if (!source) anvil::fatal("this should be valid");
    // lines is mutable, so this const query can build the line starts and cache them once per
    // file.
    if (!entry.lines) entry.lines = std::make_unique<anvil::util::LineStarts>(source->text);
    return {source, entry.lines.get()};
}

anvil::Result<std::string_view, RenderError> FileHandler::file_name(uint64_t file) const {
    const Registered* entry = ANVIL_TRY(registered(file));
    // Called for its tree check and line-start caching; the name returned is the raw registered
    // path.
    known_file(*entry);
    return std::string_view(entry->path);
}

anvil::Result<std::string_view, RenderError> FileHandler::file_source(uint64_t file) const {
    const Registered* entry = ANVIL_TRY(registered(file));
    return std::string_view(known_file(*entry).first->text);
}

anvil::Result<uint64_t, RenderError> FileHandler::line_index(uint64_t file, uint64_t offset) const {
    const Registered* entry = ANVIL_TRY(registered(file));
    auto [source, lines] = known_file(*entry);
    // An offset equal to the text length is allowed and names the end of the text. Anything past
    // it is IndexTooLarge, carrying the offset and the length.
    if (offset > source->text.size())
        return anvil::unexpected(RenderError{RenderError::Kind::IndexTooLarge, offset, source->text.size()});
    return lines->line_index(offset);
}

anvil::Result<anvil::util::ByteRange, RenderError> FileHandler::line_range(uint64_t file, uint64_t line) const {
    const Registered* entry = ANVIL_TRY(registered(file));
    auto [source, lines] = known_file(*entry);
    // The line number is not checked here; the range is left to LineStarts, with the text length
    // as the end.
    return lines->line_range(line, source->text.size());
}

anvil::Result<anvil::util::SourceLocation, RenderError> FileHandler::location(uint64_t file, uint64_t offset) const {
    const Registered* entry = ANVIL_TRY(registered(file));
    auto [source, lines] = known_file(*entry);
    if (offset > source->text.size())
        return anvil::unexpected(RenderError{RenderError::Kind::IndexTooLarge, offset, source->text.size()});
    return anvil::util::locate(source->text, *lines, offset);
}

}  // namespace t2
