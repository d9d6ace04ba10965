#pragma once
// The registry of asset kinds: kind name to load callback, and asset type to the container of
// that kind. The engine registers its own kinds; the game adds its kinds before anything loads.
// Registering a kind is always both steps: `register_kind` (name first), then `add_container<T>`.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiln/kla/asset_container.hpp"
#include "kiln/kla/asset_loader.hpp"

namespace kiln::kla {

// A kind's load callback: owns its inputs, returns the boxed entry or an error report. Runs on the
// loading pool's threads, many at a time, so it must touch nothing shared.
using LoadAssetFn = KlaResult<std::unique_ptr<ErasedAssetEntry>> (*)(std::unique_ptr<BinaryReader> reader,
                                                                     MetaProperties meta, std::string text,
                                                                     MetaPath meta_path, LoadFlags flags);

class AssetKindRegistry {
public:
    AssetKindRegistry() = default;
    AssetKindRegistry(AssetKindRegistry&&) noexcept = default;
    AssetKindRegistry& operator=(AssetKindRegistry&&) noexcept = default;

    // An empty registry with the engine's kinds registered.
    static AssetKindRegistry with_engine_kinds();
    void register_engine_kinds();

    // A name that is already registered silently gets the new callback.
    void register_kind(std::string_view name, LoadAssetFn load);

    // A new empty container of T; one already there is replaced and dropped with its entries.
    template <AssetPayload T>
    void add_container() {
        const std::type_index key = typeid(T);
        auto container = std::make_unique<AssetContainer<T>>();
        if (auto it = container_index_.find(key); it != container_index_.end()) {
            containers_[it->second] = std::move(container);
        } else {
            container_index_.emplace(key, containers_.size());
            containers_.push_back(std::move(container));
        }
    }

    // Removes a kind name; its container stays until taken.
    void unregister_kind(std::string_view name);
    // Removes and returns the container of an asset type, or null when there is none.
    std::unique_ptr<ErasedAssetContainer> take_container(std::type_index asset_type);

    LoadAssetFn find_kind(std::string_view name) const;
    ErasedAssetContainer* find_container(std::type_index asset_type) const;
    bool has_containers() const { return !containers_.empty(); }

    // Containers in the order their kinds were first added.
    const std::vector<std::unique_ptr<ErasedAssetContainer>>& containers() const { return containers_; }

private:
    std::unordered_map<std::string, LoadAssetFn> kinds_;
    std::vector<std::unique_ptr<ErasedAssetContainer>> containers_;
    std::unordered_map<std::type_index, std::size_t> container_index_;
};

}  // namespace kiln::kla
