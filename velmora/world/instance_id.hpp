#pragma once
// The id of an instance: its slot in the World's instance map and the slot's generation (odd
// while occupied). Scripts see it as the number generation × 2^32 + index.

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "anvil/util/id_map.hpp"

namespace velmora::world {

ANVIL_DEFINE_ID(InstanceId);

constexpr uint64_t to_bits(InstanceId id) { return (uint64_t(id.generation) << 32) | id.index; }

// "InstanceId(Id { index: 5, generation: 3 })".
std::string instance_id_debug(InstanceId id);

// The string form of an instance's handle, "instance InstanceId(Id { index: 5, generation: 3 })",
// written into `buffer` (made once per instance, so without a heap string).
inline constexpr size_t kInstanceNameCapacity = 80;
std::string_view instance_debug_name(InstanceId id, char (&buffer)[kInstanceNameCapacity]);

}  // namespace velmora::world
