#pragma once
// The `Zell` asset kind: a zell source beside its meta file ("<name>.zell", no asset properties),
// kept as the JSON value tree that scripts read through `read_zell_file`.

#include <memory>
#include <string>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/asset_loader.hpp"

namespace velmora::assets {

struct Zell {
    static constexpr std::string_view kind_name = "Zell";
    using Shared = anvil::stdlib::JsonValue;
    std::shared_ptr<anvil::stdlib::JsonValue> tree;
    std::shared_ptr<anvil::stdlib::JsonValue>& shared() { return tree; }
    const std::shared_ptr<anvil::stdlib::JsonValue>& shared() const { return tree; }
};

// Reads "<name>.zell" through the context, parses it and converts it into the value tree. A file
// that cannot be read or is not UTF-8 is the load's error; a syntax error ends the process with
// its diagnostic (exit code 1), naming the file by its data path.
kiln::kla::KlaResult<anvil::stdlib::JsonValue> load_zell_asset(kiln::kla::DataFileContext& context);

// The kind's load callback: the (empty) asset properties first, then `load_zell_asset`.
kiln::kla::KlaResult<std::unique_ptr<kiln::kla::ErasedAssetEntry>> load_zell_kind(
    std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
    kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

// Enters the kind: its name with `load_zell_kind`, and its container.
void register_zell_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets
