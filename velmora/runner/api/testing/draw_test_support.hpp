#pragma once
// Shared by the gpu, surface and text tests and benchmarks: `test_draw()`, a builtin that queues
// one record as any draw builtin would, a varied picture of the `Date` surface's size, and the
// error texts the draw builtins' script tests expect.

#include <string>
#include <string_view>

#include "velmora/host/binding.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/testing/varied_picture.hpp"
#include "velmora/world/draw_state.hpp"

namespace velmora::runner::api::testing {

namespace draw_rows {
inline Result<void, DrawStateUnavailable> test_draw(vm::Context& cx) {
    auto ds = borrow_draw_state<world::DrawState>(cx);
    if (!ds) return unexpected(DrawStateUnavailable{});
    (*ds)->push_record(world::DrawRecord{});
    return {};
}
}  // namespace draw_rows

inline constexpr BuiltinRow kTestDrawRow = VELMORA_BUILTIN(draw_rows::test_draw);

// What a drawing builtin returns outside a draw event.
inline constexpr std::string_view kUnavailable =
    "error: runtime error: `DrawState` was not available -- it is only available in draw events\n";

// What a builtin returns for an argument of the wrong type.
inline std::string type_error(std::string_view expected, std::string_view found) {
    return "error: runtime error: type error, expected " + std::string(expected) + ", found " + std::string(found) +
           "\n";
}

}  // namespace velmora::runner::api::testing
