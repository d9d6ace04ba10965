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

// What every container does alike, whatever its kind: the entries in insertion order, the id
// index and the checked insert. Compiled once here rather than once per kind; the typed container
// below adds only what needs the payload type.
class AssetContainerBase : public ErasedAssetContainer {
public:
    std::vector<AssetId> ids() const override;
    std::vector<std::pair<MetaPath, AssetId>> meta_paths() const override;
    KlaResult<void> insert(bool keep_source_files, std::unique_ptr<ErasedAssetEntry> erased,
                           AssetDatabase& db) override;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Drops every entry.
    void clear();

protected:
    // Every entry held is of this concrete type (`AssetEntry<T>`).
    virtual std::type_index entry_type() const = 0;
    // Moves `fresh` into `old` (both of the entry type), keeping `old`'s shared value.
    virtual void replace_in_place(ErasedAssetEntry& old, ErasedAssetEntry&& fresh) = 0;

    ErasedAssetEntry* find_entry(AssetId id) const;
    // Puts an entry in directly, without registration; an entry of the same id is dropped.
    void put_entry(std::unique_ptr<ErasedAssetEntry> entry);

    std::vector<std::unique_ptr<ErasedAssetEntry>> entries_;

private:
    std::unordered_map<AssetId, std::size_t> index_;
};

template <AssetPayload T>
class AssetContainer final : public AssetContainerBase {
public:
    using Entry = AssetEntry<T>;

    std::type_index type_id() const override { return typeid(AssetContainer<T>); }
    std::string_view kind_name() const override { return T::kind_name; }

    KlaResult<void> load_images(const AssetLoader& loader, AssetDatabase& db) override {
        // Image kinds (and game kinds with work of their own) provide `load_payload_images` for
        // their container, found by argument-dependent lookup.
        if constexpr (requires { load_payload_images(*this, loader, db); }) return load_payload_images(*this, loader, db);
        else return {};
    }

    const Entry* find(AssetId id) const { return static_cast<const Entry*>(find_entry(id)); }
    Entry* find(AssetId id) { return static_cast<Entry*>(find_entry(id)); }

    // Puts an entry in directly, without registration; an entry of the same id is dropped.
    void put_unregistered(std::unique_ptr<Entry> entry) { put_entry(std::move(entry)); }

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
    std::type_index entry_type() const override { return typeid(Entry); }

    void replace_in_place(ErasedAssetEntry& erased_old, ErasedAssetEntry&& erased_fresh) override {
        Entry& old = static_cast<Entry&>(erased_old);
        Entry& fresh = static_cast<Entry&>(erased_fresh);
        auto& fresh_shared = fresh.payload.shared();
        if (fresh_shared.use_count() != 1)
            anvil::fatal("a replacing asset's shared value is held elsewhere");
        std::shared_ptr<typename T::Shared> kept = std::move(old.payload.shared());
        if (!kept || !fresh_shared) anvil::fatal("an asset entry without its shared value");
        *kept = std::move(*fresh_shared);
        old.payload = std::move(fresh.payload);
        old.payload.shared() = std::move(kept);
    }
};

}  // namespace kiln::kla
