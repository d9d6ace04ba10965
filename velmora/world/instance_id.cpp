#include "velmora/world/instance_id.hpp"

#include <fmt/format.h>

namespace velmora::world {

std::string instance_id_debug(InstanceId id) {
    return fmt::format("InstanceId(Id {{ index: {}, generation: {} }})", id.index, id.generation);
}

}  // namespace velmora::world
