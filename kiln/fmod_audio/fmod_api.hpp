#pragma once
// The FMOD Studio entry points the audio backend uses, declared here in our own terms: opaque
// handles, the 16-byte GUID, the 48-byte 3-D attribute record, 32-bit result codes and a table of
// function pointers, one per entry point. The backend only ever calls through such a table; the
// in-process stand-in fills one (studio_standin::api()), and a table bound to the vendor's library
// could be filled the same way.
//
// Conventions of every entry: the result is 0 on success, another code on failure (texts in
// fmod_error.hpp); outputs go through the trailing pointer arguments and are written only on
// success; booleans are 32-bit integers; texts are NUL-terminated UTF-8.

#include <array>
#include <cstdint>
#include <string_view>

namespace kiln::fmod_audio::api {

// Opaque handles: never dereferenced by the caller.
struct RawSystem;
struct RawBank;
struct RawBus;
struct RawEventDescription;
struct RawEventInstance;

using ResultCode = std::int32_t;
using Bool32 = std::int32_t;

// The header version passed at creation: 2.03.09.
inline constexpr std::uint32_t kHeaderVersion = 0x00020309;
inline constexpr std::int32_t kMaxChannels = 1024;

// Studio initialisation flags.
inline constexpr std::uint32_t kStudioInitNormal = 0;
inline constexpr std::uint32_t kStudioInitLiveUpdate = 1;
// Core initialisation flags.
inline constexpr std::uint32_t kInitRightHanded3d = 4;
// Bank loading from memory: the memory mode, and the flags.
inline constexpr std::int32_t kLoadMemory = 0;
inline constexpr std::int32_t kLoadMemoryPoint = 1;
inline constexpr std::uint32_t kLoadBankNormal = 0;
inline constexpr std::uint32_t kLoadBankNonblocking = 1;

// The number of event properties an instance has (indices 0 to 5).
inline constexpr std::int32_t kEventPropertyCount = 6;

enum class PlaybackState : std::int32_t { Playing = 0, Sustaining = 1, Stopped = 2, Starting = 3, Stopping = 4 };
enum class LoadingState : std::int32_t { Unloading = 0, Unloaded = 1, Loading = 2, Loaded = 3, Error = 4 };
enum class StopMode : std::int32_t { AllowFadeOut = 0, Immediate = 1 };

// Result codes this code names (the full range is 0 to 81).
namespace code {
inline constexpr ResultCode kOk = 0;
inline constexpr ResultCode kFileNotFound = 18;
inline constexpr ResultCode kFormat = 19;
inline constexpr ResultCode kHeaderMismatch = 20;
inline constexpr ResultCode kInitialized = 27;
inline constexpr ResultCode kInvalidFloat = 29;
inline constexpr ResultCode kInvalidHandle = 30;
inline constexpr ResultCode kInvalidParam = 31;
inline constexpr ResultCode kTruncated = 65;
inline constexpr ResultCode kAlreadyLoaded = 70;
inline constexpr ResultCode kNotFound = 74;
inline constexpr ResultCode kStudioUninitialized = 75;
inline constexpr ResultCode kNotLoaded = 76;
inline constexpr ResultCode kTooLong = 81;
}  // namespace code

// Laid out as the audio system passes it: a 32-bit, two 16-bit and eight 8-bit parts.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

struct Attributes3d {
    Vector3 position;
    Vector3 velocity;
    Vector3 forward;
    Vector3 up;
    friend constexpr bool operator==(const Attributes3d&, const Attributes3d&) = default;
};
static_assert(sizeof(Attributes3d) == 48);

// One pointer per entry point, in the order of the names below.
struct FmodApi {
    // Studio system.
    ResultCode (*studio_system_create)(RawSystem** system, std::uint32_t header_version);
    ResultCode (*studio_system_initialize)(RawSystem* system, std::int32_t max_channels, std::uint32_t studio_flags,
                                           std::uint32_t flags, void* extra_driver_data);
    ResultCode (*studio_system_update)(RawSystem* system);
    ResultCode (*studio_system_load_bank_memory)(RawSystem* system, const char* buffer, std::int32_t length,
                                                 std::int32_t mode, std::uint32_t flags, RawBank** bank);
    ResultCode (*studio_system_get_event_by_id)(RawSystem* system, const Guid* id, RawEventDescription** description);
    ResultCode (*studio_system_get_bus)(RawSystem* system, const char* path, RawBus** bus);
    ResultCode (*studio_system_set_parameter_by_name)(RawSystem* system, const char* name, float value,
                                                      Bool32 ignore_seek_speed);
    ResultCode (*studio_system_set_listener_attributes)(RawSystem* system, std::int32_t listener,
                                                        const Attributes3d* attributes,
                                                        const Vector3* attenuation_position);
    // Banks.
    ResultCode (*studio_bank_get_event_count)(RawBank* bank, std::int32_t* count);
    ResultCode (*studio_bank_get_event_list)(RawBank* bank, RawEventDescription** array, std::int32_t capacity,
                                             std::int32_t* count);
    ResultCode (*studio_bank_get_loading_state)(RawBank* bank, std::int32_t* state);
    ResultCode (*studio_bank_unload)(RawBank* bank);
    // Buses.
    ResultCode (*studio_bus_get_paused)(RawBus* bus, Bool32* paused);
    ResultCode (*studio_bus_set_paused)(RawBus* bus, Bool32 paused);
    ResultCode (*studio_bus_get_volume)(RawBus* bus, float* volume, float* final_volume);
    ResultCode (*studio_bus_set_volume)(RawBus* bus, float volume);
    ResultCode (*studio_bus_stop_all_events)(RawBus* bus, std::int32_t mode);
    ResultCode (*studio_bus_get_mute)(RawBus* bus, Bool32* mute);
    ResultCode (*studio_bus_set_mute)(RawBus* bus, Bool32 mute);
    // Event descriptions.
    ResultCode (*studio_event_description_create_instance)(RawEventDescription* description,
                                                           RawEventInstance** instance);
    ResultCode (*studio_event_description_get_instance_count)(RawEventDescription* description, std::int32_t* count);
    ResultCode (*studio_event_description_get_id)(RawEventDescription* description, Guid* id);
    // Writes at most `size` bytes including the terminating NUL; `retrieved` gets the size the
    // whole path needs, NUL included. With no buffer and size 0 only `retrieved` is written.
    ResultCode (*studio_event_description_get_path)(RawEventDescription* description, char* path, std::int32_t size,
                                                    std::int32_t* retrieved);
    // Event instances.
    ResultCode (*studio_event_instance_start)(RawEventInstance* instance);
    ResultCode (*studio_event_instance_release)(RawEventInstance* instance);
    ResultCode (*studio_event_instance_stop)(RawEventInstance* instance, std::int32_t mode);
    ResultCode (*studio_event_instance_get_paused)(RawEventInstance* instance, Bool32* paused);
    ResultCode (*studio_event_instance_set_paused)(RawEventInstance* instance, Bool32 paused);
    ResultCode (*studio_event_instance_get_volume)(RawEventInstance* instance, float* volume, float* final_volume);
    ResultCode (*studio_event_instance_set_volume)(RawEventInstance* instance, float volume);
    ResultCode (*studio_event_instance_get_pitch)(RawEventInstance* instance, float* pitch, float* final_pitch);
    ResultCode (*studio_event_instance_set_pitch)(RawEventInstance* instance, float pitch);
    ResultCode (*studio_event_instance_get_property)(RawEventInstance* instance, std::int32_t index, float* value);
    ResultCode (*studio_event_instance_set_property)(RawEventInstance* instance, std::int32_t index, float value);
    ResultCode (*studio_event_instance_get_timeline_position)(RawEventInstance* instance, std::int32_t* position);
    ResultCode (*studio_event_instance_set_timeline_position)(RawEventInstance* instance, std::int32_t position);
    ResultCode (*studio_event_instance_is_virtual)(RawEventInstance* instance, Bool32* is_virtual);
    ResultCode (*studio_event_instance_get_3d_attributes)(RawEventInstance* instance, Attributes3d* attributes);
    ResultCode (*studio_event_instance_set_3d_attributes)(RawEventInstance* instance, const Attributes3d* attributes);
    ResultCode (*studio_event_instance_get_playback_state)(RawEventInstance* instance, std::int32_t* state);
    ResultCode (*studio_event_instance_get_parameter_by_name)(RawEventInstance* instance, const char* name,
                                                              float* value, float* final_value);
    ResultCode (*studio_event_instance_set_parameter_by_name)(RawEventInstance* instance, const char* name,
                                                              float value, Bool32 ignore_seek_speed);
};

inline constexpr std::size_t kEntryPointCount = 42;
static_assert(sizeof(FmodApi) == kEntryPointCount * sizeof(void*));

// The exported names of the entry points, in table order: errors name the failing function so.
namespace fn {
inline constexpr std::string_view kSystemCreate = "FMOD_Studio_System_Create";
inline constexpr std::string_view kSystemInitialize = "FMOD_Studio_System_Initialize";
inline constexpr std::string_view kSystemUpdate = "FMOD_Studio_System_Update";
inline constexpr std::string_view kSystemLoadBankMemory = "FMOD_Studio_System_LoadBankMemory";
inline constexpr std::string_view kSystemGetEventById = "FMOD_Studio_System_GetEventByID";
inline constexpr std::string_view kSystemGetBus = "FMOD_Studio_System_GetBus";
inline constexpr std::string_view kSystemSetParameterByName = "FMOD_Studio_System_SetParameterByName";
inline constexpr std::string_view kSystemSetListenerAttributes = "FMOD_Studio_System_SetListenerAttributes";
inline constexpr std::string_view kBankGetEventCount = "FMOD_Studio_Bank_GetEventCount";
inline constexpr std::string_view kBankGetEventList = "FMOD_Studio_Bank_GetEventList";
inline constexpr std::string_view kBankGetLoadingState = "FMOD_Studio_Bank_GetLoadingState";
inline constexpr std::string_view kBankUnload = "FMOD_Studio_Bank_Unload";
inline constexpr std::string_view kBusGetPaused = "FMOD_Studio_Bus_GetPaused";
inline constexpr std::string_view kBusSetPaused = "FMOD_Studio_Bus_SetPaused";
inline constexpr std::string_view kBusGetVolume = "FMOD_Studio_Bus_GetVolume";
inline constexpr std::string_view kBusSetVolume = "FMOD_Studio_Bus_SetVolume";
inline constexpr std::string_view kBusStopAllEvents = "FMOD_Studio_Bus_StopAllEvents";
inline constexpr std::string_view kBusGetMute = "FMOD_Studio_Bus_GetMute";
inline constexpr std::string_view kBusSetMute = "FMOD_Studio_Bus_SetMute";
inline constexpr std::string_view kDescriptionCreateInstance = "FMOD_Studio_EventDescription_CreateInstance";
inline constexpr std::string_view kDescriptionGetInstanceCount = "FMOD_Studio_EventDescription_GetInstanceCount";
inline constexpr std::string_view kDescriptionGetId = "FMOD_Studio_EventDescription_GetID";
inline constexpr std::string_view kDescriptionGetPath = "FMOD_Studio_EventDescription_GetPath";
inline constexpr std::string_view kInstanceStart = "FMOD_Studio_EventInstance_Start";
inline constexpr std::string_view kInstanceRelease = "FMOD_Studio_EventInstance_Release";
inline constexpr std::string_view kInstanceStop = "FMOD_Studio_EventInstance_Stop";
inline constexpr std::string_view kInstanceGetPaused = "FMOD_Studio_EventInstance_GetPaused";
inline constexpr std::string_view kInstanceSetPaused = "FMOD_Studio_EventInstance_SetPaused";
inline constexpr std::string_view kInstanceGetVolume = "FMOD_Studio_EventInstance_GetVolume";
inline constexpr std::string_view kInstanceSetVolume = "FMOD_Studio_EventInstance_SetVolume";
inline constexpr std::string_view kInstanceGetPitch = "FMOD_Studio_EventInstance_GetPitch";
inline constexpr std::string_view kInstanceSetPitch = "FMOD_Studio_EventInstance_SetPitch";
inline constexpr std::string_view kInstanceGetProperty = "FMOD_Studio_EventInstance_GetProperty";
inline constexpr std::string_view kInstanceSetProperty = "FMOD_Studio_EventInstance_SetProperty";
inline constexpr std::string_view kInstanceGetTimelinePosition = "FMOD_Studio_EventInstance_GetTimelinePosition";
inline constexpr std::string_view kInstanceSetTimelinePosition = "FMOD_Studio_EventInstance_SetTimelinePosition";
inline constexpr std::string_view kInstanceIsVirtual = "FMOD_Studio_EventInstance_IsVirtual";
inline constexpr std::string_view kInstanceGet3dAttributes = "FMOD_Studio_EventInstance_Get3DAttributes";
inline constexpr std::string_view kInstanceSet3dAttributes = "FMOD_Studio_EventInstance_Set3DAttributes";
inline constexpr std::string_view kInstanceGetPlaybackState = "FMOD_Studio_EventInstance_GetPlaybackState";
inline constexpr std::string_view kInstanceGetParameterByName = "FMOD_Studio_EventInstance_GetParameterByName";
inline constexpr std::string_view kInstanceSetParameterByName = "FMOD_Studio_EventInstance_SetParameterByName";
}  // namespace fn

}  // namespace kiln::fmod_audio::api
