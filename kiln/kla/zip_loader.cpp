/*
 * Opens an asset archive as a loader and reads its meta files out of it. `open` maps the archive
 * through `ZipArchiveData` and keeps a shared pointer to it. `load_metas` then reads and parses
 * every meta entry in parallel, each task writing only to its own slot, and passes all the results
 * on together. Each reader handle from `binary_reader` holds that same archive pointer.
 */
#include "kiln/kla/zip_loader.hpp"

#include <optional>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kiln::kla {

KlaResult<ZipFileLoader> ZipFileLoader::open(std::string archive_path) {
    auto archive = ZipArchiveData::open(archive_path);
    if (!archive) return anvil::unexpected(std::move(archive).error());
    // The path is moved into the loader only after `ZipArchiveData::open` has finished using it.
    return ZipFileLoader(std::move(archive_path), std::move(*archive));
}

AssetDatabase ZipFileLoader::create_database(LoadFlags flags) const { return AssetDatabase("", flags); }

std::vector<MetaPathData> ZipFileLoader::load_metas() const {
    const auto& entries = archive_->entries();
    // Both vectors have one slot per entry, so each parallel task writes only its own index and no
    // locking is needed.
    std::vector<std::string> names(entries.size());
    std::vector<std::optional<KlaResult<MetaPathData>>> found(entries.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const ZipEntry& entry = entries[i];
            auto meta_path = MetaPath::make(entry.name);
            // A name that does not form a meta path leaves its name empty and its result unset.
            if (!meta_path) continue;
            names[i] = entry.name;
            // A read or parse failure is stored at its index rather than ending the scan, so one
            // bad entry does not hide the others.
            auto text = archive_->read_entry_text(entry, kMaxTomlFileSize);
            if (!text) {
                found[i].emplace(anvil::unexpected(std::move(text).error()));
                continue;
            }
            auto meta = parse_meta_properties(*text);
            if (!meta) {
                found[i].emplace(anvil::unexpected(std::move(meta).error()));
                continue;
            }
            found[i].emplace(MetaPathData{std::move(*meta_path), std::move(*meta), std::move(*text)});
        }
    });
    // `left_out_` is cleared on every call, so it describes only the most recent `load_metas`.
    left_out_.clear();
    return keep_read_metas(names, found, left_out_);
}

KlaResult<MetaPathData> ZipFileLoader::load_meta_path_data(MetaPath meta_path) const {
    auto entry = archive_->lookup(meta_path.path());
    if (!entry) return anvil::unexpected(std::move(entry).error());
    auto text = archive_->read_entry_text(**entry, kMaxTomlFileSize);
    if (!text) return anvil::unexpected(std::move(text).error());
    auto meta = parse_meta_properties(*text);
    // Unlike `load_metas`, a parse error here gets the meta path added as context.
    if (!meta)
        return anvil::unexpected(
            std::move(meta).error().context(fmt::format("failed to read meta_data in `{}`", meta_path.path())));
    return MetaPathData{std::move(meta_path), std::move(*meta), std::move(*text)};
}

// The reader holds its own pointer to the archive, so it can outlive the loader.
std::unique_ptr<BinaryReader> ZipFileLoader::binary_reader() const { return std::make_unique<ZipBinaryReader>(archive_); }

}  // namespace kiln::kla
