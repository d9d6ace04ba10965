#pragma once
// A source without files: it stands in for a released source, and for runs without assets.

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_loader.hpp"

namespace kiln::kla {

class HeadlessBinaryReader final : public BinaryReader {
public:
    std::type_index type_id() const override { return typeid(HeadlessBinaryReader); }
    using BinaryReader::read;
    KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size) const override;
};

class HeadlessLoader final : public AssetLoader {
public:
    std::type_index type_id() const override { return typeid(HeadlessLoader); }
    AssetDatabase create_database(LoadFlags flags) const override { return AssetDatabase("", flags); }
    std::vector<MetaPathData> load_metas() const override { return {}; }
    KlaResult<MetaPathData> load_meta_path_data(MetaPath meta_path) const override;
    std::unique_ptr<BinaryReader> binary_reader() const override { return std::make_unique<HeadlessBinaryReader>(); }
};

}  // namespace kiln::kla
