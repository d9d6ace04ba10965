#pragma once
// The one way the host calls into scripts. A call lends the host state builtins borrow — the
// World, the Engine, the callback state and, around draw events and the screen callables only, the
// draw state — runs the callable on the idle script thread, and takes the loans back whatever the
// call did. Builtins reached during the call borrow from the loans (`velmora/host/loans.hpp`).
//
//   auto r = call(host, world, handler, self);       // an instance's event, `self` as `this`
//   auto r = call(host, world, draw_to_screen, std::nullopt, &draw_state);

#include <optional>

#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/host/loans.hpp"

namespace anvil::vm {
class Context;
class Thread;
}  // namespace anvil::vm
namespace kiln::kle {
class Engine;
}

namespace velmora::world {

namespace vm = anvil::vm;
namespace kle = kiln::kle;

class World;
class DrawState;
struct CallbackState;

// What a host call into scripts needs beside the World: the heap, the one script thread (idle
// between host calls) and the host state lent with the World.
struct ScriptHost {
    vm::Context& cx;
    vm::Thread& thread;
    kle::Engine& engine;
    CallbackState& callbacks;
};

// Runs `body()` with the World, the Engine and the callback state lent, and the draw state when
// one is given; gives what `body` gives. For the calls whose results the host reads itself.
template <class F>
decltype(auto) lend_host_state(ScriptHost& host, World& world, DrawState* draw_state, F&& body) {
    return host::lend(host.cx, world, [&] {
        return host::lend(host.cx, host.engine, [&] {
            return host::lend(host.cx, host.callbacks, [&] {
                if (draw_state) return host::lend(host.cx, *draw_state, body);
                return body();
            });
        });
    });
}

// Calls `callable` with no arguments, `self` as `this` when given, and the host state lent as
// `lend_host_state` lends it. Its results are dropped; a failure comes back as the host receives
// it.
anvil::Result<void, vm::ExternError> call(ScriptHost& host, World& world, const vm::Value& callable,
                                          std::optional<vm::Value> self = std::nullopt,
                                          DrawState* draw_state = nullptr);

}  // namespace velmora::world
