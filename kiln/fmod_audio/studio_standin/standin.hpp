#pragma once
// The in-process stand-in for FMOD Studio: the entry-point table implemented in memory, with no
// sound output and no threads of its own.
//
// It keeps banks (read from the TOML format of bank_format.hpp), event descriptions, instances,
// buses, global and event parameters, 3-D attributes, the listener and loading states. Time
// advances only in `update`, by what the system's clock says has passed since the previous update:
//
// - a bank loaded without blocking is in the loading state until the next update, which makes it
//   loaded (its events, buses and parameters appear) or failed;
// - a started instance is starting until the next update, then playing; its timeline advances on
//   each later update while neither it nor any of its buses is paused; a non-looping instance
//   stops when its timeline reaches its event's length; a fading stop (mode 0) leaves it stopping
//   until the next update, an immediate one stops it at once;
// - a released instance is destroyed at the first update that finds it stopped.
//
// Handles are generational: a released-and-destroyed instance, an unloaded bank or anything of
// it answers code 30; an unknown GUID, bus path or parameter name answers 74. Bus paths form a
// tree under "bus:/" (always present: the master bus); an instance's final volume is its volume
// times the volumes of its bus and the bus's ancestors, 0 when any of them is muted; pausing or
// stopping a bus pauses or stops the events routed to it or below it. Bank data the reader
// refuses answers code 19, and the reader's message is logged on the "fmod_audio" target.
//
// One thread at a time may use the stand-in (it keeps no locks).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiln/fmod_audio/fmod_api.hpp"

namespace kiln::fmod_audio::studio_standin {

const api::FmodApi& api();

// A system's time source: nanoseconds on a monotonic scale. By default the steady clock.
using ClockFn = std::int64_t (*)(const void* context);
void set_clock(api::RawSystem* system, ClockFn clock, const void* context);

// A time source that moves only when told, for tests and benchmarks.
class ManualClock {
public:
    // Makes `system` read this clock; the clock must outlive that use.
    void attach(api::RawSystem* system) const;
    void advance(std::chrono::nanoseconds step) { now_ns_ += step.count(); }
    void advance_ms(std::int64_t ms) { now_ns_ += ms * 1'000'000; }
    std::int64_t now_ns() const { return now_ns_; }

private:
    std::int64_t now_ns_ = 0;
};

// What the system was initialised with; none before initialisation or for an unknown handle.
struct InitRecord {
    std::int32_t max_channels = 0;
    std::uint32_t studio_flags = 0;
    std::uint32_t flags = 0;
    bool live_update() const { return (studio_flags & api::kStudioInitLiveUpdate) != 0; }
};
std::optional<InitRecord> init_record(api::RawSystem* system);

// The listener's attributes as last set; none until set.
std::optional<api::Attributes3d> listener_attributes(api::RawSystem* system);

// The number of instances the system holds (created and not yet destroyed).
std::size_t live_instance_count(api::RawSystem* system);

// What the stand-in can say about a bank beyond FMOD's API, for messages that name the bank's
// file. Why the reader refused its data ("line 3, column 1: ..."), when it did:
std::optional<std::string> bank_refused_because(api::RawBank* bank);
// For a loaded bank, each event routed to a bus that no loaded bank lists (and so to the master
// bus), described in one line.
std::vector<std::string> events_on_unknown_buses(api::RawBank* bank);

}  // namespace kiln::fmod_audio::studio_standin
