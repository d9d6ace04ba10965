#pragma once
// The binding: one wrapper per audio-system entry point, as methods of the handle it takes. Each
// wrapper passes its arguments on through the table it was made with, turns a non-zero result
// into an `FmodError` naming the function, converts texts (a NUL inside a text fails before the
// call; a text coming back must be UTF-8) and checks the enumeration values it receives. It keeps
// no state beyond the handle and the table, and neither retries nor logs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/fmod_audio/fmod_api.hpp"
#include "kiln/fmod_audio/fmod_error.hpp"

namespace kiln::fmod_audio {

class Bank;
class Bus;
class EventDescription;
class EventInstance;

// A value as set and the value the mixer applies.
struct ValuePair {
    float value = 0.0f;
    float final_value = 0.0f;
    friend bool operator==(ValuePair, ValuePair) = default;
};

// Each handle is one opaque pointer plus the table it is called through; copies are free.
template <class Raw>
class Handle {
public:
    Handle() = default;
    Handle(const api::FmodApi* table, Raw* raw) : api_(table), raw_(raw) {}
    Raw* raw() const { return raw_; }
    const api::FmodApi& table() const { return *api_; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.raw_ == b.raw_; }

protected:
    const api::FmodApi* api_ = nullptr;
    Raw* raw_ = nullptr;
};

class StudioSystem : public Handle<api::RawSystem> {
public:
    using Handle::Handle;

    static FmodResult<StudioSystem> create(const api::FmodApi& table, std::uint32_t header_version);
    FmodResult<void> initialize(std::int32_t max_channels, std::uint32_t studio_flags, std::uint32_t flags,
                                void* extra_driver_data = nullptr) const;
    FmodResult<void> update() const;
    // A buffer longer than the entry point's 32-bit length fails with code 81 without a call.
    FmodResult<Bank> load_bank_memory(std::span<const std::uint8_t> buffer, std::int32_t mode,
                                      std::uint32_t flags) const;
    FmodResult<EventDescription> get_event_by_id(const api::Guid& id) const;
    FmodResult<Bus> get_bus(std::string_view path) const;
    FmodResult<void> set_parameter_by_name(std::string_view name, float value, bool ignore_seek_speed) const;
    FmodResult<void> set_listener_attributes(std::int32_t listener, const api::Attributes3d& attributes,
                                             const api::Vector3* attenuation_position = nullptr) const;
};

class Bank : public Handle<api::RawBank> {
public:
    using Handle::Handle;

    FmodResult<std::int32_t> get_event_count() const;
    // At most `capacity` descriptions; as many as the bank reports written. A capacity below 1
    // gives an empty list without a call.
    FmodResult<std::vector<EventDescription>> get_event_list(std::int32_t capacity) const;
    FmodResult<api::LoadingState> get_loading_state() const;
    FmodResult<void> unload() const;
};

class Bus : public Handle<api::RawBus> {
public:
    using Handle::Handle;

    FmodResult<bool> get_paused() const;
    FmodResult<void> set_paused(bool paused) const;
    FmodResult<ValuePair> get_volume() const;
    FmodResult<void> set_volume(float volume) const;
    FmodResult<void> stop_all_events(api::StopMode mode) const;
    FmodResult<bool> get_mute() const;
    FmodResult<void> set_mute(bool mute) const;
};

class EventDescription : public Handle<api::RawEventDescription> {
public:
    using Handle::Handle;

    FmodResult<EventInstance> create_instance() const;
    FmodResult<std::int32_t> get_instance_count() const;
    FmodResult<api::Guid> get_id() const;
    // Two calls: the size first, then the text into a buffer of exactly that size.
    FmodResult<std::string> get_path() const;
};

class EventInstance : public Handle<api::RawEventInstance> {
public:
    using Handle::Handle;

    FmodResult<void> start() const;
    FmodResult<void> release() const;
    FmodResult<void> stop(api::StopMode mode) const;
    FmodResult<bool> get_paused() const;
    FmodResult<void> set_paused(bool paused) const;
    FmodResult<ValuePair> get_volume() const;
    FmodResult<void> set_volume(float volume) const;
    FmodResult<ValuePair> get_pitch() const;
    FmodResult<void> set_pitch(float pitch) const;
    FmodResult<float> get_property(std::int32_t index) const;
    FmodResult<void> set_property(std::int32_t index, float value) const;
    FmodResult<std::int32_t> get_timeline_position() const;
    FmodResult<void> set_timeline_position(std::int32_t position) const;
    FmodResult<bool> is_virtual() const;
    FmodResult<api::Attributes3d> get_3d_attributes() const;
    FmodResult<void> set_3d_attributes(const api::Attributes3d& attributes) const;
    FmodResult<api::PlaybackState> get_playback_state() const;
    FmodResult<ValuePair> get_parameter_by_name(std::string_view name) const;
    FmodResult<void> set_parameter_by_name(std::string_view name, float value, bool ignore_seek_speed) const;
};

// A text copied with a terminating NUL for the audio system; short texts stay on the stack.
class CText {
public:
    CText() = default;
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;

    // Fails with StringNul when `text` holds a NUL byte.
    FmodResult<void> assign(std::string_view text);
    const char* c_str() const { return heap_.empty() ? inline_ : heap_.data(); }

private:
    static constexpr std::size_t kInline = 128;
    char inline_[kInline] = {};
    std::string heap_;
};

}  // namespace kiln::fmod_audio
