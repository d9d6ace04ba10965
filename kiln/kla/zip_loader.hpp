#pragma once
// The asset archive as a source: a zip file whose entries mirror the asset folder. The archive is
// mapped once; the loader and every reader handle share it, so handles keep it alive after the
// loader is gone. Entry names are relative to the archive, so the database's root is empty and
// meta paths are the entry names unchanged.

#include <memory>
#include <string>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/zip_archive.hpp"

namespace kiln::kla {

class ZipBinaryReader final : public BinaryReader {
public:
    explicit ZipBinaryReader(std::shared_ptr<const ZipArchiveData> archive) : archive_(std::move(archive)) {}
    std::type_index type_id() const override { return typeid(ZipBinaryReader); }
    using BinaryReader::read;
    KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size) const override {
        return archive_->read(path, max_size);
    }
    // The whole archive and its entry list, for the checksum job and folder listings.
    const ZipArchiveData& archive() const { return *archive_; }

private:
    std::shared_ptr<const ZipArchiveData> archive_;
};

class ZipFileLoader final : public AssetLoader {
public:
    static KlaResult<ZipFileLoader> open(std::string archive_path);

    std::type_index type_id() const override { return typeid(ZipFileLoader); }
    AssetDatabase create_database(LoadFlags flags) const override;
    std::vector<MetaPathData> load_metas() const override;
    std::vector<LeftOutMeta> left_out_metas() const override { return left_out_; }
    KlaResult<MetaPathData> load_meta_path_data(MetaPath meta_path) const override;
    std::unique_ptr<BinaryReader> binary_reader() const override;

    const std::string& archive_path() const { return archive_path_; }
    const ZipArchiveData& archive() const { return *archive_; }

private:
    ZipFileLoader(std::string path, std::shared_ptr<const ZipArchiveData> archive)
        : archive_path_(std::move(path)), archive_(std::move(archive)) {}
    std::string archive_path_;
    std::shared_ptr<const ZipArchiveData> archive_;
    mutable std::vector<LeftOutMeta> left_out_;  // of the last `load_metas`
};

}  // namespace kiln::kla
