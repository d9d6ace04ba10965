#pragma once
// The process-wide cache of parsed Tiled tilesets and templates, shared by every room read. Keys
// are the paths as the reader asks for them (not normalised). Lookups take the lock shared,
// insertions exclusively; two rooms that parse the same file at once both insert, and the later
// entry replaces the earlier one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "velmora/assets/tiled/tiled_map.hpp"

namespace velmora::assets {

class TiledCache final : public tiled::TiledResourceCache {
public:
    std::shared_ptr<const tiled::Tileset> get_tileset(std::string_view path) const override;
    std::shared_ptr<const tiled::Template> get_template(std::string_view path) const override;
    void insert_tileset(std::string path, std::shared_ptr<const tiled::Tileset> tileset) override;
    void insert_template(std::string path, std::shared_ptr<const tiled::Template> tmpl) override;

    // Empties both maps when nobody holds the lock; false (and nothing changed) otherwise.
    bool try_clear();

    struct Counts {
        std::uint64_t tileset_inserts = 0;
        std::uint64_t template_inserts = 0;
        std::size_t tilesets = 0;
        std::size_t templates = 0;
    };
    // How many tilesets and templates were parsed and inserted since the process started, and how
    // many are held now.
    Counts counts() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const tiled::Tileset>, Hash, std::equal_to<>> tilesets_;
    std::unordered_map<std::string, std::shared_ptr<const tiled::Template>, Hash, std::equal_to<>> templates_;
    std::atomic<std::uint64_t> tileset_inserts_{0};
    std::atomic<std::uint64_t> template_inserts_{0};
};

// TILED_CACHE: created on first use, never freed.
TiledCache& tiled_cache();

}  // namespace velmora::assets
