#pragma once
// Memory a cell holds outside itself (vectors, tables), reported to the arena so that collection
// keeps pace with it.

#include <cstddef>

#include "anvil/gc/arena.hpp"

namespace anvil::vm {

class ExternalBytes {
public:
    void update(gc::Arena& arena, size_t now) {
        if (now > reported_) arena.add_external(now - reported_);
        else if (now < reported_) arena.remove_external(reported_ - now);
        reported_ = now;
    }
    // For `finalize`: the cell is going away.
    void release(gc::Arena& arena) {
        arena.remove_external(reported_);
        reported_ = 0;
    }

private:
    size_t reported_ = 0;
};

}  // namespace anvil::vm
