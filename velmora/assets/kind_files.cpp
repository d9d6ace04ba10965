/*
 * Gathers a folder kind's source files below the meta file's folder. list_kind_files picks an
 * archive walk or a folder walk from the reader's dynamic type. Each path matching a suffix goes
 * through take_file, which reads it through the context under the size cap, rejects non-UTF-8 text
 * and appends the rest. The list is then sorted component by component. A file that cannot be
 * taken is warned about or reported in not_text and never fails the listing.
 */
#include "velmora/assets/kind_files.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "anvil/util/fatal.hpp"
#include <fmt/format.h>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/text_forms.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/log.hpp"

namespace velmora::assets {

using kiln::kla::DataFileContext;
using kiln::kla::KlaResult;

namespace {

// The folder that holds the meta file: "" for a meta file at the top of the source.
std::string_view parent_folder(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are dropped first. "a/b/meta.toml" gives "a/b", "meta.toml" gives "",
    // "/meta.toml" gives "/", and "a//m.toml" gives "a".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return path.substr(0, 1);
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return parent;
}

// A plain ends_with on the whole path; an empty suffix list matches nothing.
bool has_suffix(std::string_view path, std::span<const std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return path.ends_with(s); });
}

// Joins the report's chain with ": " so the WARN stays on one line.
std::string one_line(const anvil::util::ErrorReport& error) {
    std::string out;
    for (const std::string& part : error.chain()) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

void take_file(DataFileContext& context, std::string path, std::uint64_t max_size, SourceFiles& out,
               std::vector<std::string>* not_text) {
    auto bytes = context.read(path, max_size);
    if (!bytes) {
        // A folder whose name ends in a suffix (the meta file's own folder "gml" among them) is
        // no file that was left out.
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return;
        assets_log().warn("left `{}` out of the files of `{}`: {}", path, context.meta_path.path(), one_line(bytes.error()));
        return;
    }
    // The bytes are copied into a string so the UTF-8 check and the SourceFile work on text.
    std::string text(bytes->begin(), bytes->end());
    if (auto bad = kiln::kla::check_utf8(text)) {
        std::string what = fmt::format("`{}` is not UTF-8 text: {}", path, kiln::kla::utf8_error_text(text, *bad));
        // With not_text given, the caller decides what to do; without it, the file is only warned
        // about.
        if (not_text) not_text->push_back(std::move(what));
        else assets_log().warn("left `{}` out of the files of `{}`: {}", path, context.meta_path.path(), what);
        return;
    }
    out.push_back(SourceFile{std::move(path), std::move(text)});
}

void list_archive(DataFileContext& context, const kiln::kla::ZipArchiveData& archive, std::string_view folder,
                  std::span<const std::string_view> suffixes, std::uint64_t max_size, SourceFiles& out,
                  std::vector<std::string>* not_text) {
    // The archive supplies the entries below the folder; each one is still filtered by suffix.
    for (const kiln::kla::ZipEntry* entry : archive.entries_below(folder))
        if (has_suffix(entry->name, suffixes)) take_file(context, entry->name, max_size, out, not_text);
}

void list_folder(DataFileContext& context, std::string_view folder, std::span<const std::string_view> suffixes,
                 std::uint64_t max_size, SourceFiles& out, std::vector<std::string>* not_text) {
    // A meta file without a folder lies in the working directory; its files are listed without
    // the "./" that walking "." puts in front of them.
    const bool here = folder.empty();
    for (std::string& path : kiln::kla::walk_asset_folder(here ? std::string(".") : std::string(folder))) {
        if (here) {
            // The walk's root "." has no "./" prefix to strip and is not a file.
            if (path == ".") continue;
            path.erase(0, 2);
        }
        if (has_suffix(path, suffixes)) take_file(context, std::move(path), max_size, out, not_text);
    }
}

}  // namespace

KlaResult<SourceFiles> list_kind_files(DataFileContext& context, std::span<const std::string_view> suffixes,
                                       std::uint64_t max_size, std::vector<std::string>* not_text) {
    const std::string_view folder = parent_folder(context.meta_path.path());
    SourceFiles out;
    // The reader's dynamic type chooses the listing, and any other reader stops the program.
    if (const auto* zip = dynamic_cast<const kiln::kla::ZipBinaryReader*>(&context.reader)) {
        list_archive(context, zip->archive(), folder, suffixes, max_size, out, not_text);
    } else if (dynamic_cast<const kiln::kla::FileSystemBinaryReader*>(&context.reader)) {
        list_folder(context, folder, suffixes, max_size, out, not_text);
    } else {
        anvil::fatal("a folder kind was loaded through a reader that is neither the archive's nor the asset folder's");
    }
    sort_source_files(out);
    return out;
}

// Compares one component at a time. "x/a.b" against "x.a" compares "x" with "x.a" and sorts first,
// while a plain byte compare would put "x.a" first because '.' is below '/'. "a/b" sorts before
// "a/b/c" because it runs out first.
bool path_components_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        const bool a_done = i >= a.size(), b_done = j >= b.size();
        // True only when a has run out and b has not; equal paths give false, as a strict order
        // needs.
        if (a_done || b_done) return a_done && !b_done;
        std::size_t a_end = a.find('/', i), b_end = b.find('/', j);
        if (a_end == std::string_view::npos) a_end = a.size();
        if (b_end == std::string_view::npos) b_end = b.size();
        const std::string_view ca = a.substr(i, a_end - i), cb = b.substr(j, b_end - j);
        if (ca != cb) return ca < cb;
        i = a_end + 1;
        j = b_end + 1;
        // Repeated separators do not make empty components.
        while (i < a.size() && a[i] == '/') ++i;
        while (j < b.size() && b[j] == '/') ++j;
    }
}

// Stable, so paths that compare equal, such as "a//b" and "a/b", keep the order in which they were
// listed.
void sort_source_files(SourceFiles& files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const SourceFile& x, const SourceFile& y) { return path_components_less(x.path, y.path); });
}

}  // namespace velmora::assets
