#pragma once
// Shared by the gpu, surface and text tests and benchmarks: `test_draw()`, a builtin that queues
// one record as any draw builtin would, a varied picture of the `Date` surface's size, and the
// error texts the draw builtins' script tests expect.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/host/binding.hpp"
#include "velmora/host/loans.hpp"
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

// Gradients in every channel, alpha included, with a little noise, as a drawn picture has.
inline std::vector<std::uint8_t> varied_picture(std::uint32_t w = 226, std::uint32_t h = 166) {
    std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < p.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t pixel = i / 4;
        p[i] = static_cast<std::uint8_t>((pixel % w) * (i % 4 + 1) + (pixel / w) + ((seed >> 16) & 7));
    }
    return p;
}

}  // namespace velmora::runner::api::testing
