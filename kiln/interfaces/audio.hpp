#pragma once
// Sound as the engine and the audio builtins reach it: the audio system, its mixer buses and its
// event instances. The one implementation is the FMOD Studio backend. Every fallible operation
// returns the backend's error as an error report.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kiln/interfaces/backend_result.hpp"
#include "kiln/interfaces/type_identity.hpp"
#include "kiln/interfaces/vec2.hpp"

namespace kiln::kle {

enum class PlaybackState : std::uint8_t { Playing = 0, Sustaining = 1, Stopped = 2, Starting = 3, Stopping = 4 };

// A 2-D position and velocity; the backend adds z = 0, forward (0, 1, 0) and up (0, 0, 1).
struct Attributes2d {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    friend constexpr bool operator==(Attributes2d, Attributes2d) = default;
};

// One mixer bus.
class AudioBus {
public:
    virtual ~AudioBus() = default;

    virtual TypeIdentity type_id() const = 0;
    virtual BackendResult<void> set_paused(bool paused) = 0;
    virtual BackendResult<bool> paused() const = 0;
    virtual BackendResult<void> set_volume(float volume) = 0;
    // As set.
    virtual BackendResult<float> volume() const = 0;
    // As the mixer applies it.
    virtual BackendResult<float> final_volume() const = 0;
    virtual BackendResult<void> set_mute(bool mute) = 0;
    virtual BackendResult<bool> mute() const = 0;
    // Lets every event of the bus fade out.
    virtual BackendResult<void> stop_all_events() = 0;
    virtual BackendResult<void> stop_all_events_now() = 0;
};

// One sound event instance. Dropping the object does nothing to the instance; only `release`
// hands it back to the audio system.
class AudioEventInstance {
public:
    virtual ~AudioEventInstance() = default;

    virtual TypeIdentity type_id() const = 0;
    virtual BackendResult<void> start() = 0;
    virtual BackendResult<void> release() = 0;
    virtual BackendResult<void> set_pitch(float pitch) = 0;
    virtual BackendResult<float> pitch() const = 0;
    virtual BackendResult<float> final_pitch() const = 0;
    // `index` is the audio system's event property number, passed through unchanged.
    virtual BackendResult<void> set_property(std::uint8_t index, float value) = 0;
    virtual BackendResult<float> property(std::uint8_t index) const = 0;
    virtual BackendResult<void> set_timeline_position(std::int32_t milliseconds) = 0;
    virtual BackendResult<std::int32_t> timeline_position() const = 0;
    virtual BackendResult<void> set_volume(float volume) = 0;
    virtual BackendResult<float> volume() const = 0;
    virtual BackendResult<float> final_volume() const = 0;
    virtual BackendResult<bool> is_virtual() const = 0;
    virtual BackendResult<void> set_3d_attributes(Attributes2d attributes) = 0;
    virtual BackendResult<Attributes2d> get_3d_attributes() const = 0;
    virtual BackendResult<void> set_parameter_by_name(std::string_view name, float value, bool ignore_seek_speed) = 0;
    virtual BackendResult<float> parameter_by_name(std::string_view name) const = 0;
    virtual BackendResult<float> final_parameter_by_name(std::string_view name) const = 0;
    // Lets the instance fade out.
    virtual BackendResult<void> stop() = 0;
    virtual BackendResult<void> stop_now() = 0;
    virtual BackendResult<void> pause() = 0;
    virtual BackendResult<void> resume() = 0;
    virtual BackendResult<bool> paused() const = 0;
    virtual BackendResult<PlaybackState> playback_state() const = 0;
};

// The audio system. Event paths are found in any letter case, with or without "event:/".
class AudioEngine {
public:
    virtual ~AudioEngine() = default;

    virtual TypeIdentity type_id() const = 0;
    // One update of the audio system; the engine runs it once per fixed step.
    virtual BackendResult<void> update() = 0;
    // Loads a bank and waits for it, indexes its events, records it under `id`.
    virtual BackendResult<void> load_bank(std::uint64_t id, std::span<const std::uint8_t> bytes) = 0;
    // Starts loading a bank in the background and records it under `id`; indexed later.
    virtual BackendResult<void> load_bank_nonblocking(std::uint64_t id, std::span<const std::uint8_t> bytes) = 0;
    // Waits until every recorded bank is loaded and indexes each.
    virtual BackendResult<void> finish_loading_banks() = 0;
    // Names the bank recorded under `id` (its file) in the backend's messages; a backend may
    // ignore it.
    virtual void name_bank(std::uint64_t id, std::string_view name) {
        (void)id;
        (void)name;
    }
    virtual bool has_bank(std::uint64_t id) const = 0;
    virtual BackendResult<void> unload_bank(std::uint64_t id) = 0;
    // Not started.
    virtual BackendResult<std::unique_ptr<AudioEventInstance>> create_event_instance(std::string_view path) = 0;
    // Created, started and released.
    virtual BackendResult<std::unique_ptr<AudioEventInstance>> play_one_shot(std::string_view path) = 0;
    virtual bool event_exists(std::string_view path) const = 0;
    virtual BackendResult<std::unique_ptr<AudioEventInstance>> play_one_shot_at(std::string_view path, float x,
                                                                                float y) = 0;
    virtual BackendResult<std::unique_ptr<AudioEventInstance>> play_one_shot_with_attributes(
        std::string_view path, Attributes2d attributes) = 0;
    // The listener's setters store their values only when the audio system accepted them.
    virtual BackendResult<void> set_listener_position(float x, float y) = 0;
    virtual BackendResult<void> set_listener_velocity(float vx, float vy) = 0;
    virtual BackendResult<void> set_listener_attributes(Attributes2d attributes) = 0;
    virtual Vec2 listener_position() const = 0;
    virtual Vec2 listener_velocity() const = 0;
    // The bus at "bus:/".
    virtual BackendResult<std::unique_ptr<AudioBus>> master_bus() = 0;
    virtual BackendResult<std::unique_ptr<AudioBus>> bus(std::string_view path) = 0;
    virtual BackendResult<void> set_global_parameter(std::string_view name, float value) = 0;
    virtual BackendResult<bool> is_playing(std::string_view path) = 0;
    virtual BackendResult<std::int32_t> instance_count(std::string_view path) = 0;
};

}  // namespace kiln::kle
