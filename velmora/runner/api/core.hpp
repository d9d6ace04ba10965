#pragma once
// The `core` module: array, string, angle, colour, date and map helpers, frame-rate snapping and a
// native crash on request.

#include <cstdint>
#include <span>

#include "anvil/util/result.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::core {

// ---- The local date ------------------------------------------------------------------------

// A local calendar date and the time of day in whole seconds.
struct LocalDateTime {
    int32_t year;
    uint32_t month;  // 1 .. 12
    uint32_t day;    // 1 .. 31
    int64_t seconds_of_day;
};
// Where `date_current_datetime` reads the local time; null restores the system's (`localtime_r`).
using LocalClock = LocalDateTime (*)();
void set_local_clock(LocalClock clock);
LocalDateTime system_local_time();
// Days since midnight at the start of 30 December 1899, the time of day as a fraction.
double datetime_value(const LocalDateTime& t);

// ---- Colours -------------------------------------------------------------------------------

// Mixes two colours (red in the low byte, alpha in the high one) in linear light: the amount is
// clamped to 0 .. 1 (NaN as 0); red, green and blue are decoded from sRGB, mixed and encoded
// again, rounded; alpha is mixed as it is and truncated.
uint32_t mix_colours(uint32_t from, uint32_t to, float amount);

// ---- Builtins ------------------------------------------------------------------------------

void array_shuffle_mut(vm::Context& cx, vm::Array* array);
bool array_is_empty(vm::Array* array);
vm::Value array_last(vm::Array* array);
anvil::Result<int64_t, ValueNotFound> array_pos(vm::Array* array, vm::Value value);
anvil::Result<vm::Value, vm::RuntimeError> string_split(vm::Context& cx, vm::String* text, vm::String* separator);
anvil::Result<vm::Value, vm::RuntimeError> string_join_ext(vm::Context& cx, vm::String* separator, vm::Array* values);
int64_t string_alphanumeric_comparison(vm::String* a, vm::String* b);
double dsin(double degrees);
double dcos(double degrees);
int64_t color_get_red(uint32_t colour);
int64_t color_get_green(uint32_t colour);
int64_t color_get_blue(uint32_t colour);
int64_t lerp_color(uint32_t from, uint32_t to, float amount);
double date_current_datetime();
anvil::Result<vm::Value, vm::TypeError> ds_map_remove(vm::Context& cx, vm::Value map, vm::Value key);
void snap_frame_rate(vm::Context& cx, bool snap);
// Stops the program with exactly the message.
void native_crash(vm::String* message);

std::span<const BuiltinRow> core_builtins();

}  // namespace velmora::runner::api::core
