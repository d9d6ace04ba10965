#pragma once
// The typed store of one asset kind: `AssetContainer<T>` maps ids to `AssetEntry<T>`s, in the
// order they were first inserted. The registry holds containers behind `ErasedAssetContainer`.
//
// An insert of an id the container already holds replaces the entry in place: the existing shared
// value keeps its identity and takes the new content, so handles taken earlier see the new asset;
// the id keeps the meta path it was first registered with.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_path_err.hpp"
#include "kiln/kla/kla_result.hpp"

namespace kiln::kla {

class AssetDatabase;
class AssetLoader;

// What the typed insert needs of the database (defined with it).
anvil::Result<void, AssetPathErr> register_asset_path(AssetDatabase& db, AssetId id, const MetaPath& path);
bool keeps_source_files(const AssetDatabase& db);
void record_entry_source_files(AssetDatabase& db, const ErasedAssetEntry& entry);
// A WARN naming both meta files of one id and kind and which one is kept (the later); the earlier
// is recorded as left out.
void log_replaced_asset(AssetDatabase& db, AssetId id, std::string_view kind, const MetaPath& earlier,
                        const MetaPath& later);
// The registration failure of `path` as a load error, naming the meta file that already holds the
// id or path.
anvil::util::ErrorReport asset_path_error(const AssetDatabase& db, AssetPathErr error, AssetId id,
                                          std::string_view kind, const MetaPath& path);

class ErasedAssetContainer {
public:
    virtual ~ErasedAssetContainer() = default;
    // The container's concrete type (`AssetContainer<T>`).
    virtual std::type_index type_id() const = 0;
    virtual std::string_view kind_name() const = 0;
    virtual std::vector<AssetId> ids() const = 0;
    virtual std::vector<std::pair<MetaPath, AssetId>> meta_paths() const = 0;
    virtual KlaResult<void> insert(bool keep_source_files, std::unique_ptr<ErasedAssetEntry> entry,
                                   AssetDatabase& db) = 0;
    // Decodes the images still missing (image kinds); does nothing for the other kinds.
    virtual KlaResult<void> load_images(const AssetLoader& loader, AssetDatabase& db) = 0;
};

template <AssetPayload T>
class AssetContainer final : public ErasedAssetContainer {
public:
    using Entry = AssetEntry<T>;

    std::type_index type_id() const override { return typeid(AssetContainer<T>); }
    std::string_view kind_name() const override { return T::kind_name; }

    std::vector<AssetId> ids() const override {
        std::vector<AssetId> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e->meta.id);
        return out;
    }

    std::vector<std::pair<MetaPath, AssetId>> meta_paths() const override {
        std::vector<std::pair<MetaPath, AssetId>> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.emplace_back(e->meta_path, e->meta.id);
        return out;
    }

    KlaResult<void> insert(bool keep_source_files, std::unique_ptr<ErasedAssetEntry> erased,
                           AssetDatabase& db) override {
        if (erased->type_id() != typeid(Entry))
            return anvil::unexpected(anvil::util::ErrorReport("failed to downcast asset_container to correct type"));
        std::unique_ptr<Entry> entry(static_cast<Entry*>(erased.release()));
        const AssetId id = entry->meta.id;
        Entry* stored;
        if (auto it = index_.find(id); it != index_.end()) {
            stored = entries_[it->second].get();
            log_replaced_asset(db, id, T::kind_name, stored->meta_path, entry->meta_path);
            replace_in_place(*stored, std::move(*entry));
        } else {
            if (auto r = register_asset_path(db, id, entry->meta_path); !r)
                return anvil::unexpected(asset_path_error(db, r.error(), id, T::kind_name, entry->meta_path));
            index_.emplace(id, entries_.size());
            entries_.push_back(std::move(entry));
            stored = entries_.back().get();
        }
        if (keep_source_files && keeps_source_files(db)) record_entry_source_files(db, *stored);
        return {};
    }

    KlaResult<void> load_images(const AssetLoader& loader, AssetDatabase& db) override {
        // Image kinds (and game kinds with work of their own) provide `load_payload_images` for
        // their container, found by argument-dependent lookup.
        if constexpr (requires { load_payload_images(*this, loader, db); }) return load_payload_images(*this, loader, db);
        else return {};
    }

    const Entry* find(AssetId id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : entries_[it->second].get();
    }
    Entry* find(AssetId id) {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : entries_[it->second].get();
    }

    // Puts an entry in directly, without registration; an entry of the same id is dropped.
    void put_unregistered(std::unique_ptr<Entry> entry) {
        const AssetId id = entry->meta.id;
        if (auto it = index_.find(id); it != index_.end()) {
            entries_[it->second] = std::move(entry);
        } else {
            index_.emplace(id, entries_.size());
            entries_.push_back(std::move(entry));
        }
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Drops every entry.
    void clear() {
        entries_.clear();
        index_.clear();
    }

    // Entries in insertion order.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& e : entries_) f(static_cast<const Entry&>(*e));
    }
    template <class F>
    void for_each_mut(F&& f) {
        for (auto& e : entries_) f(static_cast<Entry&>(*e));
    }

private:
    static void replace_in_place(Entry& old, Entry&& fresh) {
        auto& fresh_shared = fresh.payload.shared();
        if (fresh_shared.use_count() != 1)
            anvil::fatal("a replacing asset's shared value is held elsewhere");
        std::shared_ptr<typename T::Shared> kept = std::move(old.payload.shared());
        if (!kept || !fresh_shared) anvil::fatal("an asset entry without its shared value");
        *kept = std::move(*fresh_shared);
        old.payload = std::move(fresh.payload);
        old.payload.shared() = std::move(kept);
        old.meta = std::move(fresh.meta);
        old.meta_path = std::move(fresh.meta_path);
        old.source_files = std::move(fresh.source_files);
    }

    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<AssetId, std::size_t> index_;
};

}  // namespace kiln::kla
