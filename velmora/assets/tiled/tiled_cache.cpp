/*
 * Implements the shared tileset and template cache behind one shared_mutex; the transparent hash
 * and equal_to<> let lookups by string_view run without building a std::string. The insert
 * counters are atomics bumped before the lock is taken, so they count every insert, replacements
 * included, while the map sizes count distinct paths.
 */
#include "velmora/assets/tiled/tiled_cache.hpp"

#include <mutex>

namespace velmora::assets {

std::shared_ptr<const tiled::Tileset> TiledCache::get_tileset(std::string_view path) const {
    std::shared_lock lock(mutex_);
    auto it = tilesets_.find(path);
    return it == tilesets_.end() ? nullptr : it->second;
}

std::shared_ptr<const tiled::Template> TiledCache::get_template(std::string_view path) const {
    std::shared_lock lock(mutex_);
    auto it = templates_.find(path);
    return it == templates_.end() ? nullptr : it->second;
}

void TiledCache::insert_tileset(std::string path, std::shared_ptr<const tiled::Tileset> tileset) {
    tileset_inserts_.fetch_add(1, std::memory_order_relaxed);
    std::shared_ptr<const tiled::Tileset> replaced;  // released outside the lock
    // `replaced` is declared before the lock, so it is destroyed after the lock is released and a
    // replaced entry's destructor never runs while others wait on the mutex.
    std::unique_lock lock(mutex_);
    auto& slot = tilesets_[std::move(path)];
    replaced = std::exchange(slot, std::move(tileset));
}

void TiledCache::insert_template(std::string path, std::shared_ptr<const tiled::Template> tmpl) {
    template_inserts_.fetch_add(1, std::memory_order_relaxed);
    std::shared_ptr<const tiled::Template> replaced;
    std::unique_lock lock(mutex_);
    auto& slot = templates_[std::move(path)];
    replaced = std::exchange(slot, std::move(tmpl));
}

bool TiledCache::try_clear() {
    // try_to_lock never waits: any reader or writer holding the lock makes the call return false
    // at once.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    tilesets_.clear();
    templates_.clear();
    return true;
}

TiledCache::Counts TiledCache::counts() const {
    std::shared_lock lock(mutex_);
    return Counts{tileset_inserts_.load(std::memory_order_relaxed), template_inserts_.load(std::memory_order_relaxed),
                  tilesets_.size(), templates_.size()};
}

TiledCache& tiled_cache() {
    // The object is never deleted, so it stays usable even from code running during static
    // destruction.
    static TiledCache* cache = new TiledCache();
    return *cache;
}

}  // namespace velmora::assets
