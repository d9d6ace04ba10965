#include "velmora/runner/api/root.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "anvil/vm/string.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api {

// The asset name of any registered asset (its meta file's name without ".meta.toml"), as an
// interned string; an id no asset has is `InvalidId` ("any valid asset id").
Result<vm::String*, InvalidId> asset_to_string(vm::Context& cx, int64_t id) {
    auto world = borrow_mut<world::World>(cx);
    const std::optional<std::string> path = world->assets.path_for_id(kiln::kla::AssetId(uint64_t(id)));
    if (!path) return unexpected(InvalidId("any valid asset id"));
    std::string_view name = *path;
    if (const size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    constexpr std::string_view kMetaSuffix = ".meta.toml";
    if (name.ends_with(kMetaSuffix)) name.remove_suffix(kMetaSuffix.size());
    return vm::intern_string(cx, name);
}

namespace {

constexpr BuiltinRow kRootBuiltins[] = {
    VELMORA_BUILTIN(velmora::runner::api::asset_to_string),
};

}  // namespace

std::span<const BuiltinRow> root_builtins() { return kRootBuiltins; }

}  // namespace velmora::runner::api
