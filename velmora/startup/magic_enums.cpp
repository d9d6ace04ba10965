/*
 * Picks the one MagicEnums asset to use and generates its enums from the tunable values. A scan
 * over the asset container keeps the entry with the smallest meta path and gathers the rest for a
 * warning. The loader then stands in an empty tunable set when none was loaded, so generation
 * always has a source to read.
 */
#include "velmora/startup/magic_enums.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/spdlog.hpp"
#include "kiln/kla/asset_database.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/fiddle/fiddle_values.hpp"

namespace velmora::startup {

namespace kla = kiln::kla;

namespace {

// The tunable values when none were loaded: no table anywhere.
class NoTunableValues final : public host::TunableValues {
public:
    std::optional<std::vector<std::string>> table_keys_at(std::string_view) const override { return std::nullopt; }
    std::vector<Document> documents() const override { return {}; }
};

kla::KlaResult<std::shared_ptr<const assets::MagicEnumsData>> magic_enums_asset(const kla::AssetDatabase& db) {
    const auto& container = db.container<assets::MagicEnums>();
    const kla::AssetEntry<assets::MagicEnums>* first = nullptr;
    std::vector<std::string> others;
    container.for_each([&](const kla::AssetEntry<assets::MagicEnums>& entry) {
        // Keeps the smallest path seen so far, and a displaced winner moves into others; an equal
        // path also goes to others. Example: paths b, a, c give first = a and others = [b, c].
        if (!first || entry.meta_path.path() < first->meta_path.path()) {
            if (first) others.push_back(std::string(first->meta_path.path()));
            first = &entry;
        } else {
            others.push_back(std::string(entry.meta_path.path()));
        }
    });
    if (!first) return anvil::unexpected(anvil::util::ErrorReport(std::string("no magic enum file found")));
    if (!others.empty()) {
        // Sorted so the warning lists the ignored paths in one order whatever the container's
        // iteration order.
        std::sort(others.begin(), others.end());
        app::log_target("velmora").warn("several MagicEnums assets found: using {}, ignoring {}",
                                        first->meta_path.path(), fmt::join(others, ", "));
    }
    return std::shared_ptr<const assets::MagicEnumsData>(first->payload.data);
}

}  // namespace

kla::KlaResult<StartupMagicEnums> load_magic_enums(const kla::AssetDatabase& db, const fiddle::FiddleValues* tunable) {
    auto asset = magic_enums_asset(db);
    if (!asset) return anvil::unexpected(std::move(asset).error());
    const NoTunableValues no_values;
    // no_values lives only until this function returns, which covers the generation call below.
    const host::TunableValues& values = tunable ? static_cast<const host::TunableValues&>(*tunable) : no_values;
    StartupMagicEnums out;
    out.enums = host::build_magic_enums((*asset)->enums_to_generate, values);
    out.asset = std::move(*asset);
    return out;
}

}  // namespace velmora::startup
