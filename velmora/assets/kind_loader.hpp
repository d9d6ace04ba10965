#pragma once
// The steps every game kind's load callback takes, in order: read the kind's record out of
// `asset_properties` (a failure fails the asset before any data file is touched), read the kind's
// data through a data-file context that records the files read when the database keeps source
// files, and box the entry with those files and the payload.

#include <memory>
#include <string>
#include <utility>

#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/meta_file.hpp"

namespace velmora::assets {

using LoadedEntry = kiln::kla::KlaResult<std::unique_ptr<kiln::kla::ErasedAssetEntry>>;

// `build(record, context, flags)` returns the payload or the load's error.
template <class Record, class Build>
LoadedEntry load_game_kind(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                           const std::string& text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags,
                           Build&& build) {
    auto record = kiln::kla::parse_asset_properties<Record>(text);
    if (!record) return anvil::unexpected(std::move(record).error());
    kiln::kla::DataFileContext context(*reader, meta_path, kiln::kla::has_flag(flags, kiln::kla::KEEP_SOURCE_FILES));
    auto payload = build(std::move(*record), context, flags);
    if (!payload) return anvil::unexpected(std::move(payload).error());
    std::vector<std::string> files = context.take_read_files();
    reader.reset();
    // The context refers to `meta_path`; it is not used past this point.
    return kiln::kla::make_entry(std::move(meta), std::move(meta_path), std::move(files), std::move(*payload));
}

// Enters a kind: its name with its load callback, then its empty container.
template <kiln::kla::AssetPayload Payload>
void register_game_kind(kiln::kla::AssetKindRegistry& registry, kiln::kla::LoadAssetFn load) {
    registry.register_kind(Payload::kind_name, load);
    registry.add_container<Payload>();
}

}  // namespace velmora::assets
