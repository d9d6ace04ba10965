#pragma once
// The `T2` kind: the dialogue asset. Its meta file's `asset_properties` hold the dialogue
// database's initial facts and the eight templates that generate further facts per NPC, museum
// set and item, perk, quest, cutscene, festival and item; its data are the dialogue sources below
// its folder, every file whose path ends in "s.toml" or "c.toml".
//
// The fact tables keep every TOML value as read (any kind, nested, with its position) for the
// dialogue database, which checks and converts them when the world's static data is built.

#include <array>
#include <memory>
#include <string_view>
#include <tuple>

#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/assets/kind_loader.hpp"
#include "velmora/assets/source_file.hpp"

namespace velmora::assets {

// Fact name (or fact-name template) → value, in document order.
struct FactTable : kiln::kla::TomlMap<kiln::kla::TomlValue> {
    bool operator==(const FactTable&) const = default;
};

struct AutoGeneratingTemplates {
    FactTable single_npc_data;
    FactTable museum_set_data;
    FactTable museum_item_data;
    FactTable perk_data;
    FactTable quests;
    FactTable cutscene;
    FactTable festivals;
    FactTable all_items;
    bool operator==(const AutoGeneratingTemplates&) const = default;
};

struct T2Asset {
    FactTable initial_data;
    AutoGeneratingTemplates auto_generated;
    bool operator==(const T2Asset&) const = default;
};

inline constexpr std::array<std::string_view, 2> kT2Suffixes{"s.toml", "c.toml"};

// The record and the dialogue sources, sorted by path.
struct T2 {
    static constexpr std::string_view kind_name = "T2";
    using Shared = T2Asset;
    std::shared_ptr<T2Asset> asset;
    SourceFiles sources;
    std::shared_ptr<T2Asset>& shared() { return asset; }
    const std::shared_ptr<T2Asset>& shared() const { return asset; }
};

LoadedEntry load_t2(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                    kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_t2_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets

// A table only: anything else, a date-time included, expects "a map".
template <>
struct kiln::kla::TomlRead<velmora::assets::FactTable> {
    static TomlResult<velmora::assets::FactTable> read(const TomlValue& v);
};

// The record's reading is instantiated once, with its TOML description, in the kind's source
// file; every other reader (tests, benchmarks) links that copy.
extern template kiln::kla::KlaResult<velmora::assets::T2Asset> kiln::kla::parse_asset_properties<velmora::assets::T2Asset>(std::string_view);
extern template kiln::kla::TomlResult<velmora::assets::T2Asset> kiln::kla::read_toml_document<velmora::assets::T2Asset>(std::string_view);
