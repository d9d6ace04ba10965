#pragma once
// The magic enums of a start: the enums the `MagicEnums` asset asks for, generated from the tunable
// values, which the scripts may name before any script has run.

#include <memory>
#include <vector>

#include "kiln/kla/kla_result.hpp"
#include "velmora/host/enums.hpp"

namespace kiln::kla {
class AssetDatabase;
}

namespace velmora::assets {
struct MagicEnumsData;
}

namespace velmora::fiddle {
struct FiddleValues;
}

namespace velmora::startup {

struct StartupMagicEnums {
    // The asset used, with the enum names the conversion table is built for.
    std::shared_ptr<const assets::MagicEnumsData> asset;
    // Its generated enums, in its order.
    std::vector<host::MagicEnum> enums;
};

// One of several `MagicEnums` assets: the one whose meta path sorts first, the others named in a
// WARN. None is an error. Its enums take their values from `tunable`; with none loaded (null), no
// table exists.
kiln::kla::KlaResult<StartupMagicEnums> load_magic_enums(const kiln::kla::AssetDatabase& db,
                                                         const fiddle::FiddleValues* tunable);

}  // namespace velmora::startup
