#pragma once
// `ds_grid`: a fixed-size two-dimensional grid of values, indexed grid[x, y].

#include <cstdint>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {
class Context;
}

namespace anvil::stdlib {

struct DsGrid {
    uint64_t id;
    uint64_t width;
    uint64_t height;
    std::vector<vm::Value> cells;  // row-major: (x, y) at y * width + x
    vm::ExternalBytes external;    // the cells' memory, for the collector's pacing

    void trace(gc::Tracer& t) const {
        for (const vm::Value& v : cells) v.trace(t);
    }
    void finalize(gc::Arena& arena) { external.release(arena); }
};

void ds_grid_lib(vm::Context& cx, vm::MagicSet& set);

}  // namespace anvil::stdlib
