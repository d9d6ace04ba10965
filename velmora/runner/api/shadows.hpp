#pragma once
// The `shadows` module: many sprite draws in one call during a draw event. A shadow collection is
// the scripts' array of groups of caster records (arrays indexed by `ShadowCasterField`), drawn
// in one colour; the grass backing is every instance of the object "obj_grass_backing".

#include <span>

#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::shadows {

// The collection as it is given: anything but an array fails with expected "Array".
struct Collection {
    vm::Array* array;
};

Result<void, DrawStateUnavailable> shadows_draw_shadow_collection(vm::Context& cx, Collection collection,
                                                                   Rgba colour);
Result<void, GrassBackingErr> shadows_draw_grass_backing(vm::Context& cx);

std::span<const BuiltinRow> shadows_builtins();

}  // namespace velmora::runner::api::shadows

namespace velmora::host {
template <>
struct ArgReader<runner::api::shadows::Collection> {
    static Result<runner::api::shadows::Collection, vm::TypeError> read(ArgCursor& a);
};
}  // namespace velmora::host
