#pragma once
// The script callables the host calls back itself, each set (and replaced) by one builtin and held
// as a root of the script heap while stored. Lent to scripts beside the World.

#include <string_view>

#include "velmora/host/loans.hpp"
#include "velmora/world/callable_slot.hpp"

namespace velmora::world {

struct CallbackState {
    CallableSlot formatting_function;
    CallableSlot frame_finish;
    CallableSlot draw_to_screen;
    CallableSlot exception_state;
};

}  // namespace velmora::world

template <>
struct velmora::host::LoanName<velmora::world::CallbackState> {
    static constexpr std::string_view value = "CallbackState";
};
