#include "velmora/assets/asset_source.hpp"

#include <chrono>
#include <memory>

#include <sys/stat.h>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/log.hpp"

namespace velmora::assets {

using kiln::kla::KlaResult;

std::string archive_path_for(const std::string& root) {
    const std::string_view name = kiln::kla::path_text::file_name(root);
    if (name.empty()) return root;
    const auto parts = kiln::kla::path_text::split_extension(name);
    const std::size_t stem_end = static_cast<std::size_t>(parts.stem.data() - root.data()) + parts.stem.size();
    return root.substr(0, stem_end) + ".zip";
}

namespace {

// The archive when anything exists at its path (links followed), else the folder.
KlaResult<std::unique_ptr<kiln::kla::AssetLoader>> choose_source(const std::string& root) {
    const std::string archive = archive_path_for(root);
    struct stat st {};
    if (::stat(archive.c_str(), &st) == 0) {
        assets_log().info("loading assets from the archive `{}`", archive);
        auto zip = kiln::kla::ZipFileLoader::open(archive);
        if (!zip) return anvil::unexpected(std::move(zip).error());
        return std::unique_ptr<kiln::kla::AssetLoader>(std::make_unique<kiln::kla::ZipFileLoader>(std::move(*zip)));
    }
    assets_log().info("loading assets from the folder `{}`", root);
    return std::unique_ptr<kiln::kla::AssetLoader>(std::make_unique<kiln::kla::FileSystemLoader>(root));
}

}  // namespace

KlaResult<kiln::kla::AssetDatabase> open_asset_source(std::string root) {
    const auto start = std::chrono::steady_clock::now();
    auto source = choose_source(root);
    if (!source) return anvil::unexpected(std::move(source).error());
    kiln::kla::AssetDatabase db = (*source)->create_database(kiln::kla::kStartupLoadFlags);
    db.set_registry(register_game_asset_kinds());
    std::vector<kiln::kla::MetaPathData> metas = (*source)->load_metas();
    db.record_left_out((*source)->left_out_metas());
    db.set_loader(std::move(*source));
    auto loaded = db.load_all(metas, kiln::kla::kStartupLoadFlags);
    // The listing and the loads pass over a file they cannot read, one of a cut archive too; a
    // game with parts of its archive missing does not start. The cut is what is said, before any
    // failure it led to (an asset that names one left out).
    if (const auto* zip = dynamic_cast<const kiln::kla::ZipFileLoader*>(&db.loader()); zip && zip->archive().was_cut())
        return anvil::unexpected(zip->archive().cut_error());
    if (!loaded) return anvil::unexpected(std::move(loaded).error());
    const std::size_t count = metas.size();
    metas = {};
    db.insert_builtins();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    assets_log().info("loaded {} meta files in {:.2}s", count, took.count());
    return db;
}

}  // namespace velmora::assets
