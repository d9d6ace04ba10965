#pragma once
// The asset folder on disk as a source. The walk follows no symbolic link below the root, and
// both the walk and the reader refuse files whose real location lies outside the root, so a link
// in the asset folder cannot make the game read files elsewhere.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_loader.hpp"

namespace kiln::kla {

class FileSystemBinaryReader final : public BinaryReader {
public:
    // `real_root` is the root's resolved location, when already known.
    explicit FileSystemBinaryReader(std::string root, std::optional<std::string> real_root = std::nullopt)
        : root_(std::move(root)), real_root_(std::move(real_root)) {}
    std::type_index type_id() const override { return typeid(FileSystemBinaryReader); }
    // The whole regular file; otherwise a `file_report` with the system's error ("No such file
    // or directory (os error 2)"), the refusal of a file over `max_size` bytes, or that of a
    // folder, FIFO or device, never waited on.
    using BinaryReader::read;
    KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size) const override;

private:
    std::string root_;
    std::optional<std::string> real_root_;
};

class FileSystemLoader final : public AssetLoader {
public:
    explicit FileSystemLoader(std::string root);

    std::type_index type_id() const override { return typeid(FileSystemLoader); }
    AssetDatabase create_database(LoadFlags flags) const override { return AssetDatabase(root_, flags); }
    std::vector<MetaPathData> load_metas() const override;
    std::vector<LeftOutMeta> left_out_metas() const override { return left_out_; }
    KlaResult<MetaPathData> load_meta_path_data(MetaPath meta_path) const override;
    std::unique_ptr<BinaryReader> binary_reader() const override {
        return std::make_unique<FileSystemBinaryReader>(root_, real_root_);
    }

    const std::string& root() const { return root_; }

private:
    KlaResult<MetaPathData> read_meta(MetaPath meta_path) const;

    std::string root_;
    std::optional<std::string> real_root_;
    mutable std::vector<LeftOutMeta> left_out_;  // of the last `load_metas`
};

// Every path below `root` (the root included), each directory before its contents, in the order
// the system lists them; links below the root are not followed, links out of it are left out,
// unreadable directories and paths that are not UTF-8 are skipped.
//
// With `links_out`, the links that lead out of the root, or nowhere, stay in the list in their
// place, each with the reason it cannot be read at its index in `links_out` (empty for every
// other path), so that a caller can say why it passes them over.
std::vector<std::string> walk_asset_folder(const std::string& root, std::vector<std::string>* links_out = nullptr);

}  // namespace kiln::kla
