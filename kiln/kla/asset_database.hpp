#pragma once
// The asset database: every loaded asset of the game, for the whole run. It is created for one
// asset source, filled by `load_all` (every load callback in parallel, inserts in record order),
// completed with the built-in assets and then read through the typed accessors.
//
// Every asset is registered under its meta path and its id, both unique. Paths compare component
// by component ("/" separators; repeated and trailing separators and inner "." components do not
// count); every registered path lies below `root` and has no ".." component. Nothing is ever
// removed.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_container.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/asset_path_err.hpp"
#include "kiln/kla/load_flags.hpp"

namespace kiln::kla {

// The error for callers that need an asset that is not there.
struct AssetDoesNotExist {
    static constexpr std::string_view message() { return "asset does not exist"; }
    static constexpr std::string_view debug() { return "AssetDoesNotExist"; }
};

// Ids of the built-in assets.
inline constexpr AssetId kClearPixelId{0xFFFFFFFFFFFFFFFEull};
inline constexpr AssetId kWhitePixelId{0xFFFFFFFFFFFFFFFDull};
inline constexpr AssetId kNineSliceOnePixelId{0xFFFFFFFFFFFFFFFCull};
inline constexpr AssetId kEmptyShapeId{0xFFFFFFFFFFFFFFFBull};

class AssetDatabase {
public:
    // An empty database; the source-file record exists only with KEEP_SOURCE_FILES.
    AssetDatabase(std::string root, LoadFlags flags);
    AssetDatabase(AssetDatabase&&) noexcept;
    AssetDatabase& operator=(AssetDatabase&&) noexcept;
    ~AssetDatabase();

    const std::string& root() const { return root_; }
    AssetKindRegistry& registry() { return registry_; }
    const AssetKindRegistry& registry() const { return registry_; }
    void set_registry(AssetKindRegistry registry) { registry_ = std::move(registry); }
    // The asset source; stops the process when none was set.
    const AssetLoader& loader() const;
    bool has_loader() const { return loader_ != nullptr; }
    // Replaces the source (e.g. by a headless one); returns the previous one.
    std::unique_ptr<AssetLoader> set_loader(std::unique_ptr<AssetLoader> loader);

    // Registration, path and id lookups.
    anvil::Result<void, AssetPathErr> register_path(AssetId id, const MetaPath& meta_path);
    // The id of a meta path, or of a path without extension (".meta.toml" is added).
    std::optional<AssetId> id_for_path(std::string_view path) const;
    // The meta path registered for the id, as it was registered.
    std::optional<std::string> path_for_id(AssetId id) const;
    // The path when it starts with the root, else the root joined with it.
    std::string resolve_path(std::string_view path) const;
    void record_source_files(const ErasedAssetEntry& entry);
    // File path to the meta path of the asset loaded from it, when source files are kept.
    const std::unordered_map<std::string, std::string>* source_files() const {
        return source_files_ ? &*source_files_ : nullptr;
    }

    // Loading: every record's callback in parallel on the work-stealing pool, then the inserts in
    // record order. A failed load is logged with its meta file and cause, recorded as left out and
    // skipped (or stops the process with PANIC_ON_LOAD_ERROR); a failed insert ends the load with
    // its error, which names both meta files when an id is taken by another kind.
    KlaResult<void> load_all(std::span<const MetaPathData> records, LoadFlags flags);

    // The meta files left out of this database: by the source's listing and by failed loads.
    const std::vector<LeftOutMeta>& left_out() const { return left_out_; }
    void record_left_out(std::vector<LeftOutMeta> metas);
    // For a message that names an asset whose meta file was left out (its name, or its id of four
    // or more hexadecimal digits, as a whole word), a note saying so, with why: a failure far from
    // the cause then leads to it. One line per such asset; none when the message names none.
    std::optional<std::string> left_out_note(std::string_view message) const;
    static KlaResult<std::unique_ptr<ErasedAssetEntry>> load_asset(const AssetKindRegistry& registry,
                                                                   std::unique_ptr<BinaryReader> reader,
                                                                   const MetaPathData& record, LoadFlags flags);
    KlaResult<void> insert_entry(std::unique_ptr<ErasedAssetEntry> entry, bool keep_source_files);

    // The clear pixel, the white pixel, the one-pixel nine-slice and the empty shape.
    void insert_builtins();
    std::pair<std::shared_ptr<Animation>, AssetId> clear_pixel() const;

    // Typed access. `container` stops the process when the kind is not registered.
    template <AssetPayload T>
    AssetContainer<T>& container() {
        auto* c = typed_container<T>();
        if (!c) anvil::fatal(is_engine_kind<T>() ? "default asset kind" : "no asset container found of that type");
        return *c;
    }
    template <AssetPayload T>
    const AssetContainer<T>& container() const {
        return const_cast<AssetDatabase*>(this)->container<T>();
    }

    template <AssetPayload T>
    const AssetEntry<T>* get(AssetId id) const {
        const auto* c = const_cast<AssetDatabase*>(this)->typed_container<T>();
        return c ? c->find(id) : nullptr;
    }

    template <AssetPayload T>
    std::optional<std::pair<std::shared_ptr<typename T::Shared>, AssetId>> get_shared(AssetId id) const {
        const AssetEntry<T>* entry = get<T>(id);
        if (!entry) return std::nullopt;
        return std::pair{entry->payload.shared(), entry->meta.id};
    }

private:
    template <AssetPayload T>
    AssetContainer<T>* typed_container() {
        ErasedAssetContainer* c = registry_.find_container(typeid(T));
        if (!c || c->type_id() != typeid(AssetContainer<T>)) return nullptr;
        return static_cast<AssetContainer<T>*>(c);
    }

    std::string root_;
    std::unordered_map<std::string, AssetId> path_to_id_;  // keyed by the path's normal form
    std::unordered_map<AssetId, std::string> id_to_path_;
    std::optional<std::unordered_map<std::string, std::string>> source_files_;
    AssetKindRegistry registry_;
    std::unique_ptr<AssetLoader> loader_;
    std::vector<LeftOutMeta> left_out_;
};

// The normal form in which paths are compared: components joined by "/", with a leading "/" for
// absolute paths; empty components and "." components after the first dropped.
std::string normal_path(std::string_view path);
// Whether `path`'s components begin with all of `root`'s.
bool path_starts_with(std::string_view path, std::string_view root);

}  // namespace kiln::kla
