#pragma once
// The `audio` module: sound events started by path, placed, followed and stopped, the listener,
// three mixer buses, global parameters and a pause of everything, over the engine's audio
// backend. The only state kept here is the World's arena of the instances `tango_play` started;
// scripts hold them by id, generation × 2^32 + slot.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "anvil/util/generational_arena.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::audio {

// The buses scripts may set the volume of, numbered as the script enum `TangoBus`.
enum class TangoBus : uint8_t { Music = 0, Ambience = 1, SoundEffects = 2 };
inline constexpr size_t kTangoBusCount = 3;
std::string_view tango_bus_path(TangoBus bus);

// An optional number: undefined or missing is none, anything else converts as an f32.
struct OptionalF32 {
    std::optional<float> value;
};

// An instance id as the stop calls take it: any u64, those of generation 0 naming nothing.
struct StopId {
    uint64_t bits;
};

// An instance id that must carry a generation (a value of at least 2^32).
using LiveId = anvil::util::GenerationalIndex;

// The builtins of the module, in registration order.
std::span<const BuiltinRow> audio_builtins();

}  // namespace velmora::runner::api::audio

template <>
struct velmora::host::ArgReader<velmora::runner::api::audio::OptionalF32> {
    static Result<runner::api::audio::OptionalF32, vm::TypeError> read(ArgCursor& args);
};
template <>
struct velmora::host::ArgReader<velmora::runner::api::audio::StopId> {
    static Result<runner::api::audio::StopId, vm::TypeError> read(ArgCursor& args);
};
template <>
struct velmora::host::ArgReader<velmora::runner::api::audio::TangoBus> {
    static Result<runner::api::audio::TangoBus, vm::TypeError> read(ArgCursor& args);
};
