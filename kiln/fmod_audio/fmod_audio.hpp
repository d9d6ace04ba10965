#pragma once
// The audio backend: the engine's `AudioEngine`, `AudioBus` and `AudioEventInstance` over the
// binding. It runs on the vendor's FMOD Studio runtime where that is installed and starts, on the
// in-process stand-in otherwise; any table of entry points will do.
//
// Events are found through an index from event paths to GUIDs that grows as banks are indexed:
// each event "event:/A/B" is found as "event:/A/B" and as "A/B", in any letter case (full Unicode
// case folding). Banks are recorded by asset id; `finish_loading_banks` walks them in id order.
// Every audio-system failure comes back as an error report whose text is the binding error's
// display form. Each runtime reads its own bank files (vendor_runtime.hpp): a bank of the other
// kind, or one the runtime refuses, fails with an error saying which runtime refused it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kiln/fmod_audio/binding.hpp"
#include "kiln/fmod_audio/event_key.hpp"
#include "kiln/fmod_audio/vendor_runtime.hpp"
#include "kiln/interfaces/audio.hpp"

namespace spdlog {
class logger;
}

namespace kiln::fmod_audio {

// The error report of a binding error: its display form.
anvil::util::ErrorReport to_report(const FmodError& error);

// A position and velocity in the plane as the audio system's 3-D record: z = 0, forward
// (0, 1, 0), up (0, 0, 1).
api::Attributes3d attributes_3d(kle::Attributes2d attributes);

class FmodBus final : public kle::AudioBus {
public:
    static constexpr std::string_view kTypeName = "fmod_audio::FmodBus";

    explicit FmodBus(Bus bus) : bus_(bus) {}
    const Bus& handle() const { return bus_; }

    kle::TypeIdentity type_id() const override;
    kle::BackendResult<void> set_paused(bool paused) override;
    kle::BackendResult<bool> paused() const override;
    kle::BackendResult<void> set_volume(float volume) override;
    kle::BackendResult<float> volume() const override;
    kle::BackendResult<float> final_volume() const override;
    kle::BackendResult<void> set_mute(bool mute) override;
    kle::BackendResult<bool> mute() const override;
    kle::BackendResult<void> stop_all_events() override;
    kle::BackendResult<void> stop_all_events_now() override;

private:
    Bus bus_;
};

// Dropping one does nothing to the instance: only `release` hands it back. Its boxes come from a
// per-thread list of freed ones, so playing events allocates nothing once warm.
class FmodEventInstance final : public kle::AudioEventInstance {
public:
    static constexpr std::string_view kTypeName = "fmod_audio::FmodEventInstance";

    explicit FmodEventInstance(EventInstance instance) : instance_(instance) {}
    static void* operator new(std::size_t size);
    static void operator delete(void* box, std::size_t size) noexcept;
    const EventInstance& handle() const { return instance_; }

    kle::TypeIdentity type_id() const override;
    kle::BackendResult<void> start() override;
    kle::BackendResult<void> release() override;
    kle::BackendResult<void> set_pitch(float pitch) override;
    kle::BackendResult<float> pitch() const override;
    kle::BackendResult<float> final_pitch() const override;
    kle::BackendResult<void> set_property(std::uint8_t index, float value) override;
    kle::BackendResult<float> property(std::uint8_t index) const override;
    kle::BackendResult<void> set_timeline_position(std::int32_t milliseconds) override;
    kle::BackendResult<std::int32_t> timeline_position() const override;
    kle::BackendResult<void> set_volume(float volume) override;
    kle::BackendResult<float> volume() const override;
    kle::BackendResult<float> final_volume() const override;
    kle::BackendResult<bool> is_virtual() const override;
    kle::BackendResult<void> set_3d_attributes(kle::Attributes2d attributes) override;
    kle::BackendResult<kle::Attributes2d> get_3d_attributes() const override;
    kle::BackendResult<void> set_parameter_by_name(std::string_view name, float value,
                                                   bool ignore_seek_speed) override;
    kle::BackendResult<float> parameter_by_name(std::string_view name) const override;
    kle::BackendResult<float> final_parameter_by_name(std::string_view name) const override;
    kle::BackendResult<void> stop() override;
    kle::BackendResult<void> stop_now() override;
    kle::BackendResult<void> pause() override;
    kle::BackendResult<void> resume() override;
    kle::BackendResult<bool> paused() const override;
    kle::BackendResult<kle::PlaybackState> playback_state() const override;

private:
    EventInstance instance_;
};

class FmodAudio final : public kle::AudioEngine {
public:
    static constexpr std::string_view kTypeName = "fmod_audio::FmodAudio";

    // Creates and initialises the studio system (1,024 channels, right-handed 3-D coordinates,
    // live update when KILN_FMOD_LIVEUPDATE is on). The system is never released.
    static kle::BackendResult<std::unique_ptr<FmodAudio>> create(AudioRuntime runtime);
    // On the stand-in, or on a stand-in table with some entries replaced.
    static kle::BackendResult<std::unique_ptr<FmodAudio>> create(const api::FmodApi& table);
    static kle::BackendResult<std::unique_ptr<FmodAudio>> create();
    // On the vendor's runtime when it is found at `places`, has every entry point and starts;
    // otherwise on the stand-in, with one line on `log` saying why (INFO when the runtime is not
    // there or incomplete, WARN when it failed to start). Only the stand-in's failure is returned.
    static kle::BackendResult<std::unique_ptr<FmodAudio>> create_on_available_runtime(
        const anvil::util::LibraryPlaces& places, spdlog::logger& log);

    FmodAudio(StudioSystem system, AudioRuntime runtime) : system_(system), runtime_(std::move(runtime)) {}

    const StudioSystem& system() const { return system_; }
    const AudioRuntime& runtime() const { return runtime_; }
    // The bank recorded under `id`.
    std::optional<Bank> bank_handle(std::uint64_t id) const;
    const EventIndex& events() const { return events_; }

    kle::TypeIdentity type_id() const override;
    kle::BackendResult<void> update() override;
    kle::BackendResult<void> load_bank(std::uint64_t id, std::span<const std::uint8_t> bytes) override;
    kle::BackendResult<void> load_bank_nonblocking(std::uint64_t id, std::span<const std::uint8_t> bytes) override;
    // Walks the recorded banks in id order: polls each until it is loaded (updating the system
    // and sleeping 1 ms between polls), then indexes it. A bank that failed to load, or that is
    // unloading, ends the wait with an error naming its id, file and the runtime (and, on the
    // stand-in, why its data was refused). On the stand-in, an event routed to a bus that no
    // loaded bank lists is then logged at WARN with its bank's file.
    kle::BackendResult<void> finish_loading_banks() override;
    void name_bank(std::uint64_t id, std::string_view name) override;
    bool has_bank(std::uint64_t id) const override;
    kle::BackendResult<void> unload_bank(std::uint64_t id) override;
    kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> create_event_instance(std::string_view path) override;
    kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> play_one_shot(std::string_view path) override;
    bool event_exists(std::string_view path) const override;
    kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> play_one_shot_at(std::string_view path, float x,
                                                                                  float y) override;
    kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> play_one_shot_with_attributes(
        std::string_view path, kle::Attributes2d attributes) override;
    kle::BackendResult<void> set_listener_position(float x, float y) override;
    kle::BackendResult<void> set_listener_velocity(float vx, float vy) override;
    kle::BackendResult<void> set_listener_attributes(kle::Attributes2d attributes) override;
    kle::Vec2 listener_position() const override { return listener_position_; }
    kle::Vec2 listener_velocity() const override { return listener_velocity_; }
    kle::BackendResult<std::unique_ptr<kle::AudioBus>> master_bus() override;
    kle::BackendResult<std::unique_ptr<kle::AudioBus>> bus(std::string_view path) override;
    kle::BackendResult<void> set_global_parameter(std::string_view name, float value) override;
    kle::BackendResult<bool> is_playing(std::string_view path) override;
    kle::BackendResult<std::int32_t> instance_count(std::string_view path) override;

private:
    // Loads a bank of this runtime's format; a failure names the runtime.
    kle::BackendResult<Bank> load_bank_bytes(std::span<const std::uint8_t> bytes, std::uint32_t flags);
    // Adds the bank's events to the index.
    kle::BackendResult<void> index_bank(const Bank& bank);
    // The description of an indexed event path. Each key's description is asked of the system by
    // GUID once and then kept with the key (`kept`); unloading a bank drops every kept one.
    struct Resolved {
        EventDescription description;
        bool kept = false;
        std::uint32_t position = 0;
    };
    kle::BackendResult<Resolved> resolve(std::string_view path);
    // Calls `call(description)` for the description of `path`; a kept description that has gone
    // stale (its bank unloaded through its own handle) is dropped and resolved again by GUID.
    template <class F>
    auto with_description(std::string_view path, F&& call) -> kle::BackendResult<typename decltype(call(
        std::declval<const EventDescription&>()))::value_type>;
    // Creates an instance, sets its attributes when given, starts and releases it; an instance
    // whose set-up fails is released before the error is returned.
    kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> one_shot(
        std::string_view path, const std::optional<kle::Attributes2d>& attributes);

    // "audio bank 6101 (audio/meadow.bank)", or without the file when the bank was not named.
    std::string bank_text(std::uint64_t id) const;
    // The stand-in can say more about its banks than FMOD's API.
    bool on_standin() const { return runtime_.banks == BankFormat::StandIn; }

    std::map<std::uint64_t, Bank> banks_;
    std::map<std::uint64_t, std::string> bank_names_;
    EventIndex events_;
    StudioSystem system_;
    AudioRuntime runtime_;
    kle::Vec2 listener_position_;
    kle::Vec2 listener_velocity_;
};

}  // namespace kiln::fmod_audio
