/*
 * Wraps FMOD Studio calls, made through a table of function pointers (api::FmodApi), in typed
 * handles for the system, banks, buses, event descriptions and event instances. Each handle holds
 * the table pointer api_ and a raw handle raw_, forwards every method to the matching table entry
 * and passes the same table to each handle it creates, from system to bank or description to
 * instance. A failing result code becomes an FmodError that names the function, through fail or
 * done. Strings going in are copied into CText to gain a terminating NUL, and values coming back
 * are checked before use: enumerations against 0 to 4 and paths as UTF-8.
 */
#include "kiln/fmod_audio/binding.hpp"

#include <cstring>
#include <limits>

#include "kiln/kla/text_forms.hpp"

namespace kiln::fmod_audio {

namespace fn = api::fn;

namespace {

// Every failure carries the function's name and the library's code, so one error names the call
// that failed.
anvil::Unexpected<FmodError> fail(std::string_view function, api::ResultCode code) {
    return anvil::unexpected(FmodError::fmod(function, code));
}

// Turns a status-only call into a result: kOk is success, and any other code goes through fail.
FmodResult<void> done(std::string_view function, api::ResultCode code) {
    if (code != api::code::kOk) return fail(function, code);
    return {};
}

// The table's boolean parameters are 32-bit integers, so true becomes 1 and false 0.
api::Bool32 to_bool32(bool b) { return b ? 1 : 0; }

// An enumeration value received from the audio system, checked against 0 to 4.
template <class E>
FmodResult<E> checked_state(std::int32_t value, std::string_view enumeration) {
    // LoadingState and PlaybackState both come back as raw int32; a value such as 5 or -1 gives an
    // enum_bindgen error naming the enumeration instead of an out-of-range cast.
    if (value < 0 || value > 4) return anvil::unexpected(FmodError::enum_bindgen(enumeration, value));
    return static_cast<E>(value);
}

}  // namespace

FmodResult<void> CText::assign(std::string_view text) {
    // An embedded NUL would cut the text short at the library, so it is refused with its offset:
    // "ab\0c" fails at 2.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        return anvil::unexpected(FmodError::string_nul(static_cast<const char*>(nul) - text.data()));
    // The inline buffer needs one byte for the terminator, so only texts shorter than kInline go
    // there; heap_ is cleared so an earlier long text leaves no copy behind.
    if (text.size() < kInline) {
        std::memcpy(inline_, text.data(), text.size());
        inline_[text.size()] = '\0';
        heap_.clear();
    } else {
        heap_.assign(text);  // std::string keeps its own terminating NUL
    }
    return {};
}

// --- Studio system -------------------------------------------------------------------------------

FmodResult<StudioSystem> StudioSystem::create(const api::FmodApi& table, std::uint32_t header_version) {
    // The library writes the new handle through this out-parameter, and it is wrapped only when
    // the call succeeds.
    api::RawSystem* raw = nullptr;
    if (auto rc = table.studio_system_create(&raw, header_version)) return fail(fn::kSystemCreate, rc);
    // The system keeps the address of table, so the table must outlive it and every handle made
    // from it.
    return StudioSystem(&table, raw);
}

FmodResult<void> StudioSystem::initialize(std::int32_t max_channels, std::uint32_t studio_flags, std::uint32_t flags,
                                          void* extra_driver_data) const {
    return done(fn::kSystemInitialize,
                api_->studio_system_initialize(raw_, max_channels, studio_flags, flags, extra_driver_data));
}

FmodResult<void> StudioSystem::update() const { return done(fn::kSystemUpdate, api_->studio_system_update(raw_)); }

FmodResult<Bank> StudioSystem::load_bank_memory(std::span<const std::uint8_t> buffer, std::int32_t mode,
                                                std::uint32_t flags) const {
    // The library takes the length as int32, so a buffer over 2147483647 bytes is refused with
    // kTooLong before any call is made.
    if (buffer.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(fn::kSystemLoadBankMemory, api::code::kTooLong);
    api::RawBank* bank = nullptr;
    // The bytes go over as char; on success the new bank shares this system's table.
    if (auto rc = api_->studio_system_load_bank_memory(raw_, reinterpret_cast<const char*>(buffer.data()),
                                                       static_cast<std::int32_t>(buffer.size()), mode, flags, &bank))
        return fail(fn::kSystemLoadBankMemory, rc);
    return Bank(api_, bank);
}

// The GUID is passed by address, and the description found shares this system's table.
FmodResult<EventDescription> StudioSystem::get_event_by_id(const api::Guid& id) const {
    api::RawEventDescription* description = nullptr;
    if (auto rc = api_->studio_system_get_event_by_id(raw_, &id, &description))
        return fail(fn::kSystemGetEventById, rc);
    return EventDescription(api_, description);
}

FmodResult<Bus> StudioSystem::get_bus(std::string_view path) const {
    CText text;
    // A path with an embedded NUL stops here with the assign error, so the library never sees it.
    ANVIL_TRY(text.assign(path));
    api::RawBus* bus = nullptr;
    if (auto rc = api_->studio_system_get_bus(raw_, text.c_str(), &bus)) return fail(fn::kSystemGetBus, rc);
    return Bus(api_, bus);
}

FmodResult<void> StudioSystem::set_parameter_by_name(std::string_view name, float value,
                                                     bool ignore_seek_speed) const {
    CText text;
    ANVIL_TRY(text.assign(name));
    return done(fn::kSystemSetParameterByName,
                api_->studio_system_set_parameter_by_name(raw_, text.c_str(), value, to_bool32(ignore_seek_speed)));
}

FmodResult<void> StudioSystem::set_listener_attributes(std::int32_t listener, const api::Attributes3d& attributes,
                                                       const api::Vector3* attenuation_position) const {
    // attenuation_position is passed through as given, null included.
    return done(fn::kSystemSetListenerAttributes,
                api_->studio_system_set_listener_attributes(raw_, listener, &attributes, attenuation_position));
}

// --- Banks ---------------------------------------------------------------------------------------

FmodResult<std::int32_t> Bank::get_event_count() const {
    std::int32_t count = 0;
    if (auto rc = api_->studio_bank_get_event_count(raw_, &count)) return fail(fn::kBankGetEventCount, rc);
    return count;
}

// A capacity of 0 or less returns an empty list without calling the library.
FmodResult<std::vector<EventDescription>> Bank::get_event_list(std::int32_t capacity) const {
    std::vector<EventDescription> out;
    if (capacity <= 0) return out;
    std::vector<api::RawEventDescription*> raw(static_cast<std::size_t>(capacity), nullptr);
    std::int32_t written = 0;
    if (auto rc = api_->studio_bank_get_event_list(raw_, raw.data(), capacity, &written))
        return fail(fn::kBankGetEventList, rc);
    // written is clamped to 0..capacity before raw is indexed: capacity 8 with written 11 keeps 8,
    // and written -1 keeps none.
    const std::int32_t kept = written < 0 ? 0 : (written > capacity ? capacity : written);
    out.reserve(static_cast<std::size_t>(kept));
    // Each raw description becomes a handle sharing this bank's table.
    for (std::int32_t i = 0; i < kept; ++i) out.emplace_back(api_, raw[static_cast<std::size_t>(i)]);
    return out;
}

FmodResult<api::LoadingState> Bank::get_loading_state() const {
    std::int32_t state = 0;
    if (auto rc = api_->studio_bank_get_loading_state(raw_, &state)) return fail(fn::kBankGetLoadingState, rc);
    // The state is checked only after the call succeeds, so a failed call and a bad value give
    // different errors.
    return checked_state<api::LoadingState>(state, "FMOD_STUDIO_LOADING_STATE");
}

FmodResult<void> Bank::unload() const { return done(fn::kBankUnload, api_->studio_bank_unload(raw_)); }

// --- Buses ---------------------------------------------------------------------------------------

FmodResult<bool> Bus::get_paused() const {
    api::Bool32 paused = 0;
    if (auto rc = api_->studio_bus_get_paused(raw_, &paused)) return fail(fn::kBusGetPaused, rc);
    // Any nonzero value reads as true.
    return paused != 0;
}

FmodResult<void> Bus::set_paused(bool paused) const {
    return done(fn::kBusSetPaused, api_->studio_bus_set_paused(raw_, to_bool32(paused)));
}

FmodResult<ValuePair> Bus::get_volume() const {
    ValuePair v;
    // value and final_value are both filled by the one call, and are returned only if it succeeds.
    if (auto rc = api_->studio_bus_get_volume(raw_, &v.value, &v.final_value)) return fail(fn::kBusGetVolume, rc);
    return v;
}

FmodResult<void> Bus::set_volume(float volume) const {
    return done(fn::kBusSetVolume, api_->studio_bus_set_volume(raw_, volume));
}

FmodResult<void> Bus::stop_all_events(api::StopMode mode) const {
    // StopMode goes over as its int32 value.
    return done(fn::kBusStopAllEvents, api_->studio_bus_stop_all_events(raw_, static_cast<std::int32_t>(mode)));
}

FmodResult<bool> Bus::get_mute() const {
    api::Bool32 mute = 0;
    if (auto rc = api_->studio_bus_get_mute(raw_, &mute)) return fail(fn::kBusGetMute, rc);
    return mute != 0;
}

FmodResult<void> Bus::set_mute(bool mute) const {
    return done(fn::kBusSetMute, api_->studio_bus_set_mute(raw_, to_bool32(mute)));
}

// --- Event descriptions --------------------------------------------------------------------------

FmodResult<EventInstance> EventDescription::create_instance() const {
    // The new instance shares this description's table.
    api::RawEventInstance* instance = nullptr;
    if (auto rc = api_->studio_event_description_create_instance(raw_, &instance))
        return fail(fn::kDescriptionCreateInstance, rc);
    return EventInstance(api_, instance);
}

FmodResult<std::int32_t> EventDescription::get_instance_count() const {
    std::int32_t count = 0;
    if (auto rc = api_->studio_event_description_get_instance_count(raw_, &count))
        return fail(fn::kDescriptionGetInstanceCount, rc);
    return count;
}

FmodResult<api::Guid> EventDescription::get_id() const {
    api::Guid id;
    if (auto rc = api_->studio_event_description_get_id(raw_, &id)) return fail(fn::kDescriptionGetId, rc);
    return id;
}

FmodResult<std::string> EventDescription::get_path() const {
    std::int32_t size = 0;
    // A first call with no buffer asks only for the size.
    if (auto rc = api_->studio_event_description_get_path(raw_, nullptr, 0, &size))
        return fail(fn::kDescriptionGetPath, rc);
    // The size counts the terminating NUL: nothing to read below 1.
    if (size <= 0) return std::string();
    // Example: a 10-character path reports size 11, the buffer gets 11 bytes for the second call,
    // and pop_back then drops the terminator, leaving 10.
    std::string buffer(static_cast<std::size_t>(size), '\0');
    std::int32_t retrieved = 0;
    // The second call fills the buffer up to size bytes, terminator included.
    if (auto rc = api_->studio_event_description_get_path(raw_, buffer.data(), size, &retrieved))
        return fail(fn::kDescriptionGetPath, rc);
    buffer.pop_back();
    // Bytes that are not valid UTF-8 give a string error carrying the length of the valid prefix
    // and of the bad sequence.
    if (auto bad = kla::check_utf8(buffer))
        return anvil::unexpected(FmodError::string(bad->valid_up_to, bad->error_len));
    return buffer;
}

// --- Event instances -----------------------------------------------------------------------------

FmodResult<void> EventInstance::start() const {
    return done(fn::kInstanceStart, api_->studio_event_instance_start(raw_));
}

// The call leaves raw_ as it was; only the returned status reports the outcome.
FmodResult<void> EventInstance::release() const {
    return done(fn::kInstanceRelease, api_->studio_event_instance_release(raw_));
}

FmodResult<void> EventInstance::stop(api::StopMode mode) const {
    return done(fn::kInstanceStop, api_->studio_event_instance_stop(raw_, static_cast<std::int32_t>(mode)));
}

FmodResult<bool> EventInstance::get_paused() const {
    api::Bool32 paused = 0;
    if (auto rc = api_->studio_event_instance_get_paused(raw_, &paused)) return fail(fn::kInstanceGetPaused, rc);
    return paused != 0;
}

FmodResult<void> EventInstance::set_paused(bool paused) const {
    return done(fn::kInstanceSetPaused, api_->studio_event_instance_set_paused(raw_, to_bool32(paused)));
}

FmodResult<ValuePair> EventInstance::get_volume() const {
    ValuePair v;
    if (auto rc = api_->studio_event_instance_get_volume(raw_, &v.value, &v.final_value))
        return fail(fn::kInstanceGetVolume, rc);
    return v;
}

FmodResult<void> EventInstance::set_volume(float volume) const {
    return done(fn::kInstanceSetVolume, api_->studio_event_instance_set_volume(raw_, volume));
}

FmodResult<ValuePair> EventInstance::get_pitch() const {
    ValuePair v;
    if (auto rc = api_->studio_event_instance_get_pitch(raw_, &v.value, &v.final_value))
        return fail(fn::kInstanceGetPitch, rc);
    return v;
}

FmodResult<void> EventInstance::set_pitch(float pitch) const {
    return done(fn::kInstanceSetPitch, api_->studio_event_instance_set_pitch(raw_, pitch));
}

FmodResult<float> EventInstance::get_property(std::int32_t index) const {
    // index selects the property; value starts at 0.0f and is returned only when the call
    // succeeds.
    float value = 0.0f;
    if (auto rc = api_->studio_event_instance_get_property(raw_, index, &value))
        return fail(fn::kInstanceGetProperty, rc);
    return value;
}

FmodResult<void> EventInstance::set_property(std::int32_t index, float value) const {
    return done(fn::kInstanceSetProperty, api_->studio_event_instance_set_property(raw_, index, value));
}

FmodResult<std::int32_t> EventInstance::get_timeline_position() const {
    std::int32_t position = 0;
    if (auto rc = api_->studio_event_instance_get_timeline_position(raw_, &position))
        return fail(fn::kInstanceGetTimelinePosition, rc);
    return position;
}

FmodResult<void> EventInstance::set_timeline_position(std::int32_t position) const {
    return done(fn::kInstanceSetTimelinePosition, api_->studio_event_instance_set_timeline_position(raw_, position));
}

FmodResult<bool> EventInstance::is_virtual() const {
    api::Bool32 is_virtual = 0;
    if (auto rc = api_->studio_event_instance_is_virtual(raw_, &is_virtual)) return fail(fn::kInstanceIsVirtual, rc);
    return is_virtual != 0;
}

FmodResult<api::Attributes3d> EventInstance::get_3d_attributes() const {
    api::Attributes3d attributes;
    if (auto rc = api_->studio_event_instance_get_3d_attributes(raw_, &attributes))
        return fail(fn::kInstanceGet3dAttributes, rc);
    return attributes;
}

FmodResult<void> EventInstance::set_3d_attributes(const api::Attributes3d& attributes) const {
    return done(fn::kInstanceSet3dAttributes, api_->studio_event_instance_set_3d_attributes(raw_, &attributes));
}

FmodResult<api::PlaybackState> EventInstance::get_playback_state() const {
    std::int32_t state = 0;
    if (auto rc = api_->studio_event_instance_get_playback_state(raw_, &state))
        return fail(fn::kInstanceGetPlaybackState, rc);
    // As with loading states, codes outside 0..4 become an error naming
    // FMOD_STUDIO_PLAYBACK_STATE.
    return checked_state<api::PlaybackState>(state, "FMOD_STUDIO_PLAYBACK_STATE");
}

FmodResult<ValuePair> EventInstance::get_parameter_by_name(std::string_view name) const {
    CText text;
    // The parameter name is checked for an embedded NUL before the call, as in get_bus.
    ANVIL_TRY(text.assign(name));
    ValuePair v;
    if (auto rc = api_->studio_event_instance_get_parameter_by_name(raw_, text.c_str(), &v.value, &v.final_value))
        return fail(fn::kInstanceGetParameterByName, rc);
    return v;
}

FmodResult<void> EventInstance::set_parameter_by_name(std::string_view name, float value,
                                                      bool ignore_seek_speed) const {
    CText text;
    ANVIL_TRY(text.assign(name));
    // ignore_seek_speed goes over as a 32-bit 1 or 0.
    return done(fn::kInstanceSetParameterByName,
                api_->studio_event_instance_set_parameter_by_name(raw_, text.c_str(), value,
                                                                  to_bool32(ignore_seek_speed)));
}

}  // namespace kiln::fmod_audio
