#pragma once
// The fixture game of the API tests (tests/fixtures/game) loaded through the real asset database,
// as the folder or as a zip archive of it the test writes, and a World over it with its file-name
// index and tunable values, lent to scripts together with an engine over the recording fakes.
//
//   data/items      GmDataFile 200 ("items.json": {"apple": 3})
//   data/empty      GmDataFile 201 (an empty "empty.bin")
//   tilesets/forest GmTileset 6a0
//   fiddle/         the Fiddle asset: combat/weapons, combat/sub/armour, combat_extra/x, a, a/b

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "anvil/util/fatal.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/tests/asset_test_support.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/start_tables.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::testing {

inline const std::string kFixtureGame = "tests/fixtures/game";

enum class AssetForm { Folder, Archive };
inline const char* form_name(AssetForm form) { return form == AssetForm::Folder ? "folder" : "archive"; }

// The fixture game's database in either form; the archive is written below `temp`.
inline kiln::kla::AssetDatabase fixture_assets(AssetForm form, const kiln::kla::testing::TempDir& temp) {
    std::string root = kFixtureGame;
    if (form == AssetForm::Archive) {
        assets::testing::write_bytes(temp.path("assets.zip"), assets::testing::zip_of_tree(kFixtureGame));
        root = temp.path("assets");
    }
    auto db = assets::open_asset_source(root);
    if (!db) anvil::fatal("fixture game did not load: " + db.error().render());
    return std::move(*db);
}

// A World over the database with the start-up tables the API reads.
inline std::unique_ptr<world::World> fixture_world(kiln::kla::AssetDatabase db) {
    auto w = std::make_unique<world::World>(std::move(db));
    auto index = world::build_file_name_index(w->assets);
    if (!index) anvil::fatal("file-name index: " + index.error().render());
    w->files_by_name = std::move(*index);
    auto values = velmora::fiddle::load_fiddle(w->assets);
    if (!values) anvil::fatal("tunable values: " + values.error().render());
    w->game_data->tunable_values = std::make_shared<velmora::fiddle::FiddleValues>(std::move(*values));
    return w;
}

// Scripts run with the World and the engine lent.
class LentWorld {
public:
    LentWorld(host::testing::HostScripts& host, std::unique_ptr<world::World> w) : host_(host), world(std::move(w)) {}

    std::string run(std::string_view source) {
        return lend<kiln::kle::Engine>(host_.cx(), *engine.engine, [&] {
            return lend<world::World>(host_.cx(), *world, [&] { return host_.run(source); });
        });
    }

private:
    host::testing::HostScripts& host_;

public:
    std::unique_ptr<world::World> world;
    kiln::kle::testing::FakeEngine engine;
};

}  // namespace velmora::runner::api::testing
