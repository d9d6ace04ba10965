#pragma once
// The seven core builtins the compiler's lowering relies on, at magic positions 0 to 6:
// `method`, `pcall`, `get_super`, `set_super`, `__init_constructor_super`,
// `__get_constructor_super` and `__with_loop_iter`.

#include <array>
#include <string_view>

#include "anvil/gc/arena.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Callback;
class Context;

inline constexpr std::array<std::string_view, 7> kCoreBuiltinNames = {
    "method", "pcall", "get_super", "set_super", "__init_constructor_super", "__get_constructor_super",
    "__with_loop_iter",
};

// The registry singleton holding the core builtin callbacks, in the order of `kCoreBuiltinNames`,
// and the object iterator that `__with_loop_iter` hands out for objects.
struct CoreBuiltins {
    explicit CoreBuiltins(Context& cx);
    void trace(gc::Tracer& t) const;

    std::array<Callback*, 7> callbacks{};
    Callback* object_iter = nullptr;
};

// A copy of a closure or callback that shares everything but carries `this_value` as its bound
// `this` (undefined for none). Other values are returned unchanged.
Value rebind_this(Context& cx, const Value& function, const Value& this_value);

}  // namespace anvil::vm
