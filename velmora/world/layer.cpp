/*
 * Converts script values into layer references and resolves a reference to a slot of the room's
 * layer table.
 */
#include "velmora/world/layer.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/conversion.hpp"

namespace velmora::world {

anvil::Result<LayerRef, vm::TypeError> layer_ref_from_value(const vm::Value& value) {
    if (auto id = vm::from_value_i64(value)) return LayerRef{uint64_t(*id)};
    if (value.is_string()) return LayerRef{value.as_string()};
    return anvil::unexpected(anvil::stdlib::type_error("string", value));
}

std::optional<uint64_t> layer_index_of(const SlotTable<RoomLayer>& layers, const LayerRef& ref) {
    if (ref.is_id()) {
        if (layers.contains(ref.id())) return ref.id();
        return std::nullopt;
    }
    const std::string_view name = ref.name()->view();
    // The scan visits every slot up to slot_count, empty ones included, so its cost follows the
    // table's size rather than the number of live layers.
    for (uint64_t i = 0; i < layers.slot_count(); ++i) {
        const RoomLayer* layer = layers.get(i);
        if (layer && layer->name == name) return i;
    }
    return std::nullopt;
}

}  // namespace velmora::world
