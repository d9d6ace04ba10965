#pragma once
// What start-up loads for the scripts to read: the tunable values, the dialogue runtime, the route
// finder across rooms, the game-data files and the player's language with its texts. The static
// world data build fills it; the fiddle, t2, hyperpath and local builtins read it.

#include <memory>

#include "velmora/localizer/localizer.hpp"

namespace velmora::fiddle {
struct FiddleValues;
}
namespace velmora::assets {
struct DataFiles;
}
namespace t2 {
class T2Runtime;
}
namespace hyperpath {
class MapFinder;
}

namespace velmora::world {

struct GameData {
    std::shared_ptr<fiddle::FiddleValues> tunable_values;
    std::shared_ptr<t2::T2Runtime> t2_runtime;
    std::shared_ptr<hyperpath::MapFinder> map_finder;
    // The game-data files as JSON by asset name, parsed by the static world data build.
    std::shared_ptr<assets::DataFiles> data_files;
    // The player's language and the texts by key; start-up loads it before the scripts compile.
    ::velmora::localizer::Localizer localizer;
};

}  // namespace velmora::world
