/*
 * Holds the kind-independent container logic: entries kept in insertion order in `entries_`, plus
 * `index_`, which maps each id to its position there. Positions stay valid because entries are
 * only appended or replaced in their slot, never erased one by one; `clear` empties both together.
 * `insert` checks the entry type and then either registers a new id or replaces the held entry in
 * place. `put_entry` skips registration altogether.
 */
#include "kiln/kla/asset_container.hpp"

namespace kiln::kla {

std::vector<AssetId> AssetContainerBase::ids() const {
    std::vector<AssetId> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e->meta.id);
    return out;
}

std::vector<std::pair<MetaPath, AssetId>> AssetContainerBase::meta_paths() const {
    std::vector<std::pair<MetaPath, AssetId>> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.emplace_back(e->meta_path, e->meta.id);
    return out;
}

KlaResult<void> AssetContainerBase::insert(bool keep_source_files, std::unique_ptr<ErasedAssetEntry> entry,
                                           AssetDatabase& db) {
    // This check makes the `static_cast`s in `replace_in_place` and the typed accessors valid.
    if (entry->type_id() != entry_type())
        return anvil::unexpected(anvil::util::ErrorReport("failed to downcast asset_container to correct type"));
    const AssetId id = entry->meta.id;
    ErasedAssetEntry* stored;
    if (auto it = index_.find(id); it != index_.end()) {
        stored = entries_[it->second].get();
        // Logged before the moves below, while `entry->meta_path` still holds the later path.
        log_replaced_asset(db, id, kind_name(), stored->meta_path, entry->meta_path);
        // The payload moves first; `meta`, `meta_path` and `source_files` follow. The id is not
        // registered again.
        replace_in_place(*stored, std::move(*entry));
        stored->meta = std::move(entry->meta);
        stored->meta_path = std::move(entry->meta_path);
        stored->source_files = std::move(entry->source_files);
    } else {
        // A failed registration leaves the container unchanged.
        if (auto r = register_asset_path(db, id, entry->meta_path); !r)
            return anvil::unexpected(asset_path_error(db, r.error(), id, kind_name(), entry->meta_path));
        index_.emplace(id, entries_.size());
        entries_.push_back(std::move(entry));
        stored = entries_.back().get();
    }
    // Applies to replaced entries as well as new ones.
    if (keep_source_files && keeps_source_files(db)) record_entry_source_files(db, *stored);
    return {};
}

void AssetContainerBase::clear() {
    entries_.clear();
    index_.clear();
}

ErasedAssetEntry* AssetContainerBase::find_entry(AssetId id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : entries_[it->second].get();
}

void AssetContainerBase::put_entry(std::unique_ptr<ErasedAssetEntry> entry) {
    const AssetId id = entry->meta.id;
    if (auto it = index_.find(id); it != index_.end()) {
        // Unlike `insert`, the whole entry object is swapped, so the old shared value is not kept.
        entries_[it->second] = std::move(entry);
    } else {
        index_.emplace(id, entries_.size());
        entries_.push_back(std::move(entry));
    }
}

}  // namespace kiln::kla
