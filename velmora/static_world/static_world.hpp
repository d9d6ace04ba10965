#pragma once
// The build of the world's static data, once per process on a scoped thread while the scripts
// compile. In order: every room's Tiled map read in parallel; the shared tileset and template
// cache emptied; the room records built into the `__NeverMade__` container (keyed by the rooms'
// ids, the `VelmoraRoom` kind removed); the dialogue program; the text-macro tables; the dialogue
// runtime; the cross-room route graph. Each step runs only when the one before succeeded; the
// first failure is returned as an error report naming the file and entry at fault.

#include <cstddef>
#include <memory>
#include <string>

#include "hyperpath/map_finder.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/kla_result.hpp"
#include "t2/compiler/compile_folder.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "velmora/assets/data_files.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/localizer/localizer.hpp"

namespace velmora::static_world {

using ConversationTable = t2::NameMap<t2::Conversation>;
using ScheduleTable = t2::NameMap<t2::NameMap<t2::NpcSchedule>>;

// The parts of the World the build has to itself until it returns.
struct StaticWorld {
    kiln::kla::AssetDatabase& assets;  // with its loader
    std::shared_ptr<t2::T2Runtime>& t2_runtime;
    std::shared_ptr<hyperpath::MapFinder>& map_finder;
    assets::DataFiles& data_files;
    localizer::Localizer& localizer;
    fiddle::FiddleValues& fiddle_values;
};

// The four builds the static data hands its work to, behind one interface so that tests can
// check the order, the outcomes and what reaches the World.
class StaticWorldSteps {
public:
    virtual ~StaticWorldSteps() = default;
    // The dialogue sources compiled with the tunable values and the room records.
    virtual kiln::kla::KlaResult<t2::CompiledFolder> load_dialogue(const kiln::kla::AssetDatabase& db,
                                                                  const fiddle::FiddleValues& values) const = 0;
    // The source text table; changes the values and conversations in place. The error's text.
    virtual anvil::Result<localizer::TextTable, std::string> build_text_macros(
        fiddle::FiddleValues& values, ConversationTable& conversations, const localizer::Localizer& localizer) const = 0;
    virtual kiln::kla::KlaResult<t2::T2Runtime> build_runtime(t2::Program program, ConversationTable conversations,
                                                             ScheduleTable schedules) const = 0;
    virtual kiln::kla::KlaResult<hyperpath::MapFinder> build_route_graph(const assets::DataFiles& data_files,
                                                                        const assets::GmRoomContainer& rooms,
                                                                        const t2::T2Runtime& runtime) const = 0;
};

// The real builds: the dialogue loader, the text macros, the dialogue runtime and the route graph.
const StaticWorldSteps& game_static_world_steps();

struct StaticWorldOptions {
    // Most threads reading maps at once; 0 lets the pool decide.
    std::size_t max_threads = 0;
};

kiln::kla::KlaResult<void> build_world_static_data(StaticWorld world,
                                                   const StaticWorldSteps& steps = game_static_world_steps(),
                                                   StaticWorldOptions options = {});

// The first part alone: the data files parsed, every map read, the cache emptied and the room
// records installed.
kiln::kla::KlaResult<void> build_world_rooms(StaticWorld world, StaticWorldOptions options = {});

// ---- The room steps, on their own for tests and benchmarks ---------------------------------------

// Reads the map of every room of `rooms` through the one shared `reader`, in parallel; every room
// is read, also one read before. The first failing room in container order is reported; rooms
// after a failure may be left unread.
kiln::kla::KlaResult<void> read_room_maps(assets::VelmoraRoomContainer& rooms, const kiln::kla::BinaryReader& reader,
                                          std::size_t max_threads = 0);

// Empties the shared tileset and template cache; the cache still held stops the process.
void empty_tiled_cache();

// Takes the `VelmoraRoom` container out of `db` and installs one `GmRoom` entry per room in the
// `__NeverMade__` container under the room's id. The first room that fails to build is reported
// and nothing is installed.
kiln::kla::KlaResult<void> build_room_records(kiln::kla::AssetDatabase& db);

}  // namespace velmora::static_world
