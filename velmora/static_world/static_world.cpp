/*
 * Builds the world's static data in a fixed order: room maps, cache clear, room records, dialogue
 * program, text macros, dialogue runtime and route graph. Each step stops the chain on failure.
 * `StaticWorld` holds references into the World, so each result is written straight into it. The
 * dialogue and route-graph work goes through a `StaticWorldSteps`, which lets another set of steps
 * be swapped in. Room maps are read in parallel with TBB. The records are then built one after
 * another, and the old room container is replaced by `GmRoom` entries.
 */
#include "velmora/static_world/static_world.hpp"

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/named_logger.hpp"
#include "hyperpath/open_list.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/log.hpp"
#include "velmora/static_world/t2_asset/load_t2_asset.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"
#include "velmora/static_world/world_route_graph.hpp"
#include "velmora/schlep/schlep.hpp"

namespace velmora::static_world {

using anvil::util::ErrorReport;
using kiln::kla::KlaResult;

namespace {

// Each override forwards to the real loader or builder and converts its error into the type the
// interface returns.
class GameSteps final : public StaticWorldSteps {
public:
    KlaResult<t2::CompiledFolder> load_dialogue(const kiln::kla::AssetDatabase& db,
                                               const fiddle::FiddleValues& values) const override {
        return t2_asset::load_t2_asset(db, values);
    }

    anvil::Result<localizer::TextTable, std::string> build_text_macros(
        fiddle::FiddleValues& values, ConversationTable& conversations,
        const localizer::Localizer& localizer) const override {
        auto table = schlep::build(values, conversations, localizer);
        // Only the error's message text crosses the interface, and the caller adds context to it.
        if (!table) return anvil::unexpected(table.error().message());
        return std::move(*table);
    }

    KlaResult<t2::T2Runtime> build_runtime(t2::Program program, ConversationTable conversations,
                                          ScheduleTable schedules) const override {
        auto runtime = t2::build_t2_runtime(std::move(program), std::move(conversations), std::move(schedules));
        if (!runtime) return anvil::unexpected(ErrorReport(std::move(runtime).error().message));
        return std::move(*runtime);
    }

    KlaResult<hyperpath::MapFinder> build_route_graph(const assets::DataFiles& data_files,
                                                     const assets::GmRoomContainer& rooms,
                                                     const t2::T2Runtime& runtime) const override {
        // Each route-graph build uses a fresh local open list, so builds share no search state.
        hyperpath::OpenList open;
        return static_world::build_world_route_graph(data_files, rooms, &runtime, open);
    }
};

spdlog::logger& pathfinding_log() { return anvil::named_logger("velmora::runner::pathfinding"); }

}  // namespace

const StaticWorldSteps& game_static_world_steps() {
    // A function-local static, so every call returns the same instance.
    static const GameSteps steps;
    return steps;
}

KlaResult<void> read_room_maps(assets::VelmoraRoomContainer& rooms, const kiln::kla::BinaryReader& reader,
                               std::size_t max_threads) {
    // Pointers are collected first so the parallel loop can reach each entry by index.
    std::vector<kiln::kla::AssetEntry<assets::VelmoraRoom>*> entries;
    entries.reserve(rooms.size());
    rooms.for_each_mut([&](kiln::kla::AssetEntry<assets::VelmoraRoom>& entry) { entries.push_back(&entry); });

    // Rooms after the first failure (in container order) are skipped; those before it are all
    // read, so the report does not depend on the scheduling.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> first_failure{kNone};
    std::vector<std::optional<ErrorReport>> errors(entries.size());

    auto read_one = [&](std::size_t i) {
        // This skips only rooms with a higher index than the lowest failure seen so far. That
        // value never falls below the final lowest failure, so every room before that failure is
        // still read.
        if (i > first_failure.load(std::memory_order_relaxed)) return;
        kiln::kla::AssetEntry<assets::VelmoraRoom>& entry = *entries[i];
        kiln::kla::DataFileContext context(reader, entry.meta_path, false);
        auto tiled = assets::read_tiled_room(context);
        if (!tiled) {
            errors[i] = std::move(tiled).error();
            std::size_t seen = first_failure.load(std::memory_order_relaxed);
            // The compare-exchange only lowers `first_failure`. If rooms 5 and then 2 fail, it
            // holds 5 and then 2, and a later failure at 7 leaves it at 2.
            while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
            return;
        }
        // A room without a loading record gets one before its parsed map is stored.
        if (!entry.payload.room) entry.payload.room = std::make_shared<assets::LoadingVelmoraRoom>();
        entry.payload.room->tiled = std::move(*tiled);
    };
    auto run = [&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 1),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) read_one(i);
                          });
    };
    if (max_threads == 0) {
        run();
    } else {
        // The arena caps how many threads run the loop. A value of 0 skips the arena and runs on
        // the default pool.
        tbb::task_arena arena(static_cast<int>(max_threads));
        arena.execute(run);
    }
    // This is read after `parallel_for` has returned, so every write to `errors` is finished, and
    // the index names the lowest failing room.
    const std::size_t failed = first_failure.load();
    if (failed != kNone) return anvil::unexpected(std::move(*errors[failed]));
    return {};
}

void empty_tiled_cache() {
    if (!assets::tiled_cache().try_clear()) anvil::fatal("TILED_CACHE was still held");
}

KlaResult<void> build_room_records(kiln::kla::AssetDatabase& db) {
    // The container is removed from `db`. Its absence is fatal rather than an error.
    std::unique_ptr<assets::VelmoraRoomContainer> taken = assets::take_velmora_room_container(db);
    if (!taken) anvil::fatal("we never had a LoadingVelmoraRoom?");

    std::vector<std::unique_ptr<kiln::kla::AssetEntry<assets::GmRoomAsset>>> built;
    built.reserve(taken->size());
    std::optional<ErrorReport> error;
    taken->for_each_mut([&](kiln::kla::AssetEntry<assets::VelmoraRoom>& entry) {
        // Once one room fails, the remaining rooms are skipped without being built.
        if (error) return;
        if (!entry.payload.room || !entry.payload.room->tiled)
            anvil::fatal(fmt::format("the room {} was never read", entry.meta_path.debug()));
        auto room = assets::build_gm_room(std::move(*entry.payload.room->tiled), db, entry.meta_path.path());
        // The parsed map was moved into the build, so the optional is emptied and does not hold
        // the moved-from map.
        entry.payload.room->tiled.reset();
        if (!room) {
            error = std::move(room).error();
            return;
        }
        // Each new entry keeps the room's id and meta path, takes the `GmRoom` kind name and has
        // an empty string list.
        kiln::kla::MetaProperties meta;
        meta.id = entry.meta.id;
        meta.asset_kind = std::string(assets::GmRoomAsset::kind_name);
        built.push_back(std::make_unique<kiln::kla::AssetEntry<assets::GmRoomAsset>>(
            std::move(meta), entry.meta_path, std::vector<std::string>{},
            assets::GmRoomAsset{std::make_shared<assets::GmRoom>(std::move(*room))}));
    });
    // The taken container is destroyed before the error check. On failure, the room kind is gone
    // and nothing has been installed.
    taken.reset();
    if (error) return anvil::unexpected(std::move(*error));

    assets::GmRoomContainer* container = assets::gm_room_container(db);
    if (!container) anvil::fatal("no GmRoom container to install the rooms in");
    // Existing entries are cleared first, so the container ends up holding exactly the rooms built
    // here.
    container->clear();
    for (auto& entry : built) container->put_unregistered(std::move(entry));
    return {};
}

KlaResult<void> build_world_rooms(StaticWorld world, StaticWorldOptions options) {
    // This assigns through the reference, so the World's data files are replaced.
    world.data_files = assets::read_data_files(world.assets);
    assets::warn_about_tilesets_without_images(world.assets);

    // 1. Every room's map, in parallel over one reader.
    {
        // The block ends the reader's life before the cache is emptied.
        const std::unique_ptr<kiln::kla::BinaryReader> reader = world.assets.loader().binary_reader();
        auto& rooms = world.assets.container<assets::VelmoraRoom>();
        assets::assets_log().debug("reading the maps of {} rooms", rooms.size());
        if (auto read = read_room_maps(rooms, *reader, options.max_threads); !read) return read;
    }
    // 2. The parsed tilesets and templates are not needed any more.
    empty_tiled_cache();
    // 3 and 4. The room records.
    return build_room_records(world.assets);
}

KlaResult<void> build_world_static_data(StaticWorld world, const StaticWorldSteps& steps,
                                        StaticWorldOptions options) {
    // The room records must be installed before the dialogue is loaded from the same database.
    if (auto rooms = build_world_rooms(world, options); !rooms) return rooms;

    // 5. The dialogue program.
    auto dialogue = steps.load_dialogue(world.assets, world.fiddle_values);
    if (!dialogue) return anvil::unexpected(std::move(dialogue).error());
    // The program and conversation tables are moved out of this folder later, at the runtime step.
    t2::CompiledFolder& folder = *dialogue;

    // 6. The text-macro tables.
    auto macros = steps.build_text_macros(world.fiddle_values, folder.dialogue.conversations, world.localizer);
    if (!macros)
        return anvil::unexpected(ErrorReport(std::move(macros).error()).context("failed to build the text macros"));
    world.localizer.set_source_table(std::move(*macros));

    // 7. The dialogue runtime.
    auto runtime = steps.build_runtime(std::move(folder.program), std::move(folder.dialogue.conversations),
                                       std::move(folder.dialogue.schedules));
    if (!runtime) return anvil::unexpected(std::move(runtime).error());
    world.t2_runtime = std::make_shared<t2::T2Runtime>(std::move(*runtime));

    // 8. The route graph.
    const auto started = std::chrono::steady_clock::now();
    assets::GmRoomContainer* rooms = assets::gm_room_container(world.assets);
    if (!rooms) anvil::fatal("no GmRoom container to build the route graph from");
    auto finder = steps.build_route_graph(world.data_files, *rooms, *world.t2_runtime);
    if (!finder) return anvil::unexpected(std::move(finder).error());
    world.map_finder = std::make_shared<hyperpath::MapFinder>(std::move(*finder));
    spdlog::logger& log = pathfinding_log();
    // The duration is computed only when trace logging is on.
    if (log.should_log(spdlog::level::trace)) {
        const std::chrono::duration<float> seconds = std::chrono::steady_clock::now() - started;
        log.trace("created hyperpaths in {:.2f}s", seconds.count());
    }
    return {};
}

}  // namespace velmora::static_world
