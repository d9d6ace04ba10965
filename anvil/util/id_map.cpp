/*
 * Prints an Id to a stream as its index and generation fields.
 */
#include "anvil/util/id_map.hpp"

namespace anvil::util {

std::ostream& operator<<(std::ostream& os, Id id) {
    return os << "Id { index: " << id.index << ", generation: " << id.generation << " }";
}

}  // namespace anvil::util
