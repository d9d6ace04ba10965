#pragma once
// One loaded asset: its meta properties, meta path, the data files it was read from, and the
// kind's payload. Every payload designates one shared value (what `get_shared` hands out) that
// keeps its identity for the life of the entry.
//
// A payload type declares its kind and its shared value:
//
//     struct ShapeAsset {
//         static constexpr std::string_view kind_name = "Shape";
//         static constexpr bool engine_kind = true;  // optional: engine kinds' missing-container text
//         using Shared = Shape;
//         std::shared_ptr<Shape> shape;
//         std::shared_ptr<Shape>& shared() { return shape; }
//         const std::shared_ptr<Shape>& shared() const { return shape; }
//     };

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "kiln/kla/meta_file.hpp"
#include "kiln/kla/meta_path.hpp"

namespace kiln::kla {

template <class T>
concept AssetPayload = requires(T& t, const T& c) {
    { T::kind_name } -> std::convertible_to<std::string_view>;
    typename T::Shared;
    { t.shared() } -> std::same_as<std::shared_ptr<typename T::Shared>&>;
    { c.shared() } -> std::same_as<const std::shared_ptr<typename T::Shared>&>;
};

template <class T>
constexpr bool is_engine_kind() {
    if constexpr (requires { T::engine_kind; }) return T::engine_kind;
    else return false;
}

// A boxed entry of any kind, as load callbacks return it.
class ErasedAssetEntry {
public:
    MetaProperties meta;
    MetaPath meta_path;
    std::vector<std::string> source_files;  // in reading order; only kept with KEEP_SOURCE_FILES

    virtual ~ErasedAssetEntry() = default;
    // The entry's concrete type (`AssetEntry<T>`).
    virtual std::type_index type_id() const = 0;
    virtual std::string_view kind_name() const = 0;
    // The payload type T: the key of the kind's container.
    virtual std::type_index asset_type_id() const = 0;

protected:
    ErasedAssetEntry(MetaProperties m, MetaPath p, std::vector<std::string> files)
        : meta(std::move(m)), meta_path(std::move(p)), source_files(std::move(files)) {}
};

template <AssetPayload T>
class AssetEntry final : public ErasedAssetEntry {
public:
    T payload;

    AssetEntry(MetaProperties m, MetaPath p, std::vector<std::string> files, T value)
        : ErasedAssetEntry(std::move(m), std::move(p), std::move(files)), payload(std::move(value)) {}

    std::type_index type_id() const override { return typeid(AssetEntry<T>); }
    std::string_view kind_name() const override { return T::kind_name; }
    std::type_index asset_type_id() const override { return typeid(T); }

    AssetId id() const { return meta.id; }
};

template <AssetPayload T>
std::unique_ptr<ErasedAssetEntry> make_entry(MetaProperties meta, MetaPath path, std::vector<std::string> files,
                                             T payload) {
    return std::make_unique<AssetEntry<T>>(std::move(meta), std::move(path), std::move(files), std::move(payload));
}

}  // namespace kiln::kla
