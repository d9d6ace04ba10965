#include "velmora/world/layer.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/conversion.hpp"

namespace velmora::world {

anvil::Result<LayerRef, vm::TypeError> layer_ref_from_value(const vm::Value& value) {
    if (auto id = vm::from_value_i64(value)) return LayerRef{uint64_t(*id)};
    if (value.is_string()) return LayerRef{value.as_string()};
    return anvil::unexpected(anvil::stdlib::type_error("string", value));
}

}  // namespace velmora::world
