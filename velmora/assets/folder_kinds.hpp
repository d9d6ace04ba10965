#pragma once
// The folder kinds without properties: `Gml` (every script below the meta file's folder, suffix
// "gml") and `Fiddle` (every TOML file below it, suffix "toml", meta files included). Each keeps
// the sorted list of its files; a file that is not UTF-8 text is left out of it. The third folder kind, `T2`, lives with its record.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/asset_kind_registry.hpp"
#include "velmora/assets/kind_loader.hpp"
#include "velmora/assets/source_file.hpp"

namespace velmora::assets {

inline constexpr std::array<std::string_view, 1> kGmlSuffixes{"gml"};
inline constexpr std::array<std::string_view, 1> kFiddleSuffixes{"toml"};

struct Gml {
    static constexpr std::string_view kind_name = "Gml";
    using Shared = SourceFiles;
    std::shared_ptr<SourceFiles> files;
    // Each script file that is not UTF-8 text, described with the place of its first bad byte:
    // the script bootstrap refuses to start with any (a game without one of its scripts would
    // fail later, far from the cause).
    std::vector<std::string> not_text;
    std::shared_ptr<SourceFiles>& shared() { return files; }
    const std::shared_ptr<SourceFiles>& shared() const { return files; }
};

struct Fiddle {
    static constexpr std::string_view kind_name = "Fiddle";
    using Shared = SourceFiles;
    std::shared_ptr<SourceFiles> files;
    std::shared_ptr<SourceFiles>& shared() { return files; }
    const std::shared_ptr<SourceFiles>& shared() const { return files; }
};

LoadedEntry load_gml(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                     kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);
LoadedEntry load_fiddle(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                        std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_gml_kind(kiln::kla::AssetKindRegistry& registry);
void register_fiddle_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets
