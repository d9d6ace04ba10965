#pragma once
// Loading the dialogue: the content the dialogue compiler checks against (NPCs, cameos, portraits,
// locations and zones, names of items, barks and other things, text metrics, the hour table and the
// initial facts) gathered from the tunable values, the rooms and the dialogue asset, then the
// dialogue sources compiled with it into a program.
//
// Content problems are logged at WARN under "velmora::assets::t2_asset" and the gathering goes on,
// so one start reports them all; then the load fails with "failed to collect t2 data" and the
// compiler does not run. Content that cannot be read at all ends the load at once with an error
// naming the file and the entry.

#include <string>

#include "kiln/kla/asset_database.hpp"
#include "t2/compiler/compile_folder.hpp"
#include "t2/program/program.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/static_world/t2_asset/collection.hpp"
#include "velmora/static_world/t2_asset/locations.hpp"

namespace velmora::static_world::t2_asset {

inline constexpr std::string_view kNoT2File = "no t2 file found";
inline constexpr std::string_view kFailedToCollect = "failed to collect t2 data";

// Everything the compiler needs besides the sources, from the asset's properties, the rooms and
// the tunable values; "failed to collect t2 data" when a content problem was logged.
LoadResult<t2::ProgramInputs> collect_t2_data(const assets::T2Asset& asset, const RoomTable& rooms,
                                              const FiddleValues& values);

struct LoadT2Options {
    // Where the compiler's rendered diagnostics go instead of standard error.
    std::string* capture = nullptr;
};

// The dialogue asset of the database (of several, the one whose meta path sorts first, with a
// WARN naming the others) gathered and compiled: the conversations, the schedules and the program.
// Installs the dialogue compiler's error emitter, once per process.
LoadResult<t2::CompiledFolder> load_t2_asset(const kiln::kla::AssetDatabase& db, const FiddleValues& values,
                                             LoadT2Options options = {});

}  // namespace velmora::static_world::t2_asset
