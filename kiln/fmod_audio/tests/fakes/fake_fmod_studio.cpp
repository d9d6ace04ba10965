// A fake of the audio vendor's Studio library for tests: it exports the entry points the binding
// calls, with the signatures of fmod_api.hpp, keeps just enough state for a game to run on it, and
// records every call (name and arguments) in the fake core library's journal.
//
// Its banks are a format of its own: "RIFF", any four bytes, "FAKE", then one line per event
// description's path ("event:/Sfx/Chime", "snapshot:/Indoors"). Anything not beginning with
// "RIFF" is refused with code 19, as the vendor's library refuses what it cannot read. A bank
// loaded without blocking is loading until the next update. FAKE_FMOD_INIT_RESULT, when set, is
// the code the initialisation answers.
//
// Built twice: whole, and with FAKE_FMOD_WITHOUT_BUS_SET_MUTE, lacking that one entry point.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "anvil/util/testing/fake_library_journal_writer.hpp"
#include "kiln/fmod_audio/fmod_api.hpp"

namespace api = kiln::fmod_audio::api;
using api::Bool32;
using api::ResultCode;

// The journal lives in the fake core library, so this name is resolved at link time. Each entry
// point below reaches it only through record().
extern "C" void fake_fmod_record(const char* line);

namespace {

// 0 is the success answer; every path that does not fail returns it.
constexpr ResultCode kOk = 0;
// Returned only by LoadBankMemory, for a null buffer, a length under 12 bytes, or a buffer not
// starting with "RIFF".
constexpr ResultCode kFormat = 19;
// Returned for an unloaded bank, a second unload, a destroyed instance, or a description that no
// system here created.
constexpr ResultCode kInvalidHandle = 30;
// Returned for a null out-pointer in Create and for a property index outside the property table.
constexpr ResultCode kInvalidParam = 31;
// Returned when GetEventByID matches no GUID and when an instance parameter was never set.
constexpr ResultCode kNotFound = 74;

// Made only by LoadBankMemory. The GUID is value-initialised and then only data1 is set, so two
// descriptions differ by data1 alone.
struct Description {
    std::string path;
    api::Guid id;
};

// Owned by its SystemState and never freed, so a handle stays readable after destruction and later
// calls can answer 30 instead of touching freed memory.
struct Instance {
    Description* description = nullptr;
    // State moves as follows: Start sets 3, and Update turns 3 into 0. Stop with mode 0 sets 4,
    // which Update turns into 2. Any other stop mode sets 2 at once.
    std::int32_t state = 2;  // stopped
    // Release only sets released. Update sets destroyed once the instance is both released and in
    // state 2.
    bool paused = false, released = false, destroyed = false;
    float volume = 1.0f, pitch = 1.0f;
    // Read and written by GetProperty and SetProperty, which bound the index by
    // kEventPropertyCount.
    float properties[api::kEventPropertyCount] = {};
    std::int32_t position = 0;
    api::Attributes3d attributes{};
    // Filled only by SetParameterByName, so GetParameterByName answers 74 for any name not set
    // before.
    std::map<std::string, float> parameters;
};

// The events are non-owning pointers into SystemState::descriptions. Unloading only sets a flag,
// so those descriptions and their GUIDs stay findable.
struct BankState {
    std::vector<Description*> events;
    // Set to 2 by a non-blocking load until the next Update. GetLoadingState reports 1 instead
    // once the bank is unloaded.
    std::int32_t state = 3;  // loaded
    bool unloaded = false;
};

// Created on the first GetBus for a path. Mute changes only the final volume that GetVolume
// reports.
struct BusState {
    std::string path;
    bool paused = false, mute = false;
    float volume = 1.0f;
};

// Owns every bank, description, instance and bus made through one system handle. Nothing here ever
// erases an entry, so every handle handed out keeps pointing at live memory.
struct SystemState {
    bool initialized = false;
    // These are held through unique_ptr so that each object's address, which is its handle, stays
    // fixed as the vectors grow.
    std::vector<std::unique_ptr<BankState>> banks;
    std::vector<std::unique_ptr<Description>> descriptions;
    std::vector<std::unique_ptr<Instance>> instances;
    // Keyed by path, so repeated GetBus calls with the same path return the same handle and state.
    std::map<std::string, std::unique_ptr<BusState>> buses;
    // Global parameters and the listener are stored for inspection only; no entry point here reads
    // them back.
    std::map<std::string, float> parameters;
    api::Attributes3d listener{};
};

// Every entry point takes this lock before recording. Journal lines therefore appear in the same
// order as the state changes, even across threads.
std::mutex state_mutex;
// Shared by all systems, so owner_of can find the system behind any description handle.
std::vector<std::unique_ptr<SystemState>> systems;
// This counter is process-wide, so every loaded description gets a distinct data1 starting at 1.
// Loading the same bank twice yields new GUIDs for the same paths.
std::uint32_t next_guid = 1;

// One journal line: the function's name, then the arguments.
template <class... Args>
void record(const char* format, Args... args) {
    // The temporary string lives until the end of this full expression, so its c_str stays valid
    // for the whole call into the core.
    fake_fmod_record(anvil::test_support::fake_journal_line(format, args...).c_str());
}

// Handles are the addresses of the fake's own state objects, cast to the vendor's opaque types.
// Callers must pass a handle of the matching kind, since the cast checks nothing.
template <class T, class Raw>
T* as(Raw* raw) {
    return reinterpret_cast<T*>(raw);
}

// An instance counts as live when the pointer is non-null and the instance has not been destroyed.
bool live(const Instance* instance) { return instance && !instance->destroyed; }

// The count includes released instances that Update has not yet destroyed. It is a linear scan
// over every instance of the system.
std::int32_t instance_count(const SystemState& system, const Description* description) {
    std::int32_t n = 0;
    for (const auto& instance : system.instances)
        if (instance->description == description && !instance->destroyed) ++n;
    return n;
}

// This linear search over all systems is how a description handle finds its owner. A pointer that
// no LoadBankMemory produced yields null, and callers answer 30.
SystemState* owner_of(const Description* description) {
    for (const auto& system : systems)
        for (const auto& d : system->descriptions)
            if (d.get() == description) return system.get();
    return nullptr;
}

// The event descriptions of a fake bank (events and snapshots), one path a line after its 12-byte
// header.
std::vector<std::string> bank_paths(const char* buffer, std::int32_t length) {
    // Each non-empty line becomes one path, in bank order, with the text kept byte for byte; a
    // carriage return would stay part of its path.
    std::vector<std::string> out;
    // The caller has already ensured length is at least 12, so the size cannot go negative. The
    // "FAKE" tag itself is not checked.
    const std::string text(buffer + 12, static_cast<std::size_t>(length - 12));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline; it runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Skipping empty lines means blank lines or a trailing newline add no descriptions. For
        // example, the body "event:/A\n\nsnapshot:/B\n" gives two paths.
        if (!line.empty()) out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" {

// Every call makes a new system. The header version is only recorded.
ResultCode FMOD_Studio_System_Create(api::RawSystem** system, std::uint32_t header_version) {
    std::lock_guard lock(state_mutex);
    // Recording comes before the null check, so even a refused call leaves its journal line.
    record("FMOD_Studio_System_Create %u", header_version);
    // With no out-pointer, nothing is created.
    if (!system) return kInvalidParam;
    systems.push_back(std::make_unique<SystemState>());
    *system = reinterpret_cast<api::RawSystem*>(systems.back().get());
    return kOk;
}

// The channel count, flags and driver data are recorded but otherwise ignored.
ResultCode FMOD_Studio_System_Initialize(api::RawSystem* system, std::int32_t max_channels, std::uint32_t studio_flags,
                                         std::uint32_t flags, void* extra_driver_data) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_Initialize %d %u %u %s", max_channels, studio_flags, flags,
           extra_driver_data ? "data" : "null");
    // The variable is read on every call. A non-empty value is passed through atoi and returned
    // before initialized is set, so a non-numeric value yields 0 and still leaves the flag unset.
    if (const char* forced = std::getenv("FAKE_FMOD_INIT_RESULT"); forced && *forced) return std::atoi(forced);
    as<SystemState>(system)->initialized = true;
    return kOk;
}

// One Update advances each bank and instance by at most one step.
ResultCode FMOD_Studio_System_Update(api::RawSystem* system) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_Update");
    SystemState* s = as<SystemState>(system);
    for (auto& bank : s->banks)
        if (bank->state == 2) bank->state = 3;
    for (auto& instance : s->instances) {
        if (instance->destroyed) continue;
        // A started instance moves to 0 and stays there until stopped. A released instance that
        // keeps playing is therefore never destroyed.
        if (instance->state == 3) instance->state = 0;
        // This runs before the release check, so a released instance stopped with mode 0 is
        // destroyed by this same Update.
        if (instance->state == 4) instance->state = 2;
        if (instance->released && instance->state == 2) instance->destroyed = true;
    }
    return kOk;
}

ResultCode FMOD_Studio_System_LoadBankMemory(api::RawSystem* system, const char* buffer, std::int32_t length,
                                             std::int32_t mode, std::uint32_t flags, api::RawBank** bank) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_LoadBankMemory %d %d %u", length, mode, flags);
    // Refused buffers are rejected before any state changes, so a failed load adds no descriptions
    // and no bank.
    if (!buffer || length < 12 || std::memcmp(buffer, "RIFF", 4) != 0) return kFormat;
    SystemState* s = as<SystemState>(system);
    auto state = std::make_unique<BankState>();
    // Every path becomes a new description, even if a bank already loaded the same path.
    for (std::string& path : bank_paths(buffer, length)) {
        auto description = std::make_unique<Description>();
        description->path = std::move(path);
        description->id.data1 = next_guid++;
        state->events.push_back(description.get());
        s->descriptions.push_back(std::move(description));
    }
    // A blocking load is loaded at once; a non-blocking one waits for the next Update.
    state->state = (flags & api::kLoadBankNonblocking) ? 2 : 3;
    *bank = reinterpret_cast<api::RawBank*>(state.get());
    // The pointer was taken before the move, and moving a unique_ptr keeps the object's address,
    // so the handle stays valid.
    s->banks.push_back(std::move(state));
    return kOk;
}

// The search covers this system's descriptions, including those of unloaded banks. The whole GUID
// is compared, though only data1 is recorded.
ResultCode FMOD_Studio_System_GetEventByID(api::RawSystem* system, const api::Guid* id,
                                           api::RawEventDescription** description) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_GetEventByID %u", id->data1);
    for (const auto& d : as<SystemState>(system)->descriptions) {
        if (d->id == *id) {
            *description = reinterpret_cast<api::RawEventDescription*>(d.get());
            return kOk;
        }
    }
    return kNotFound;
}

// This never fails: any path gets a bus. operator[] inserts an empty slot, which is filled on
// first use.
ResultCode FMOD_Studio_System_GetBus(api::RawSystem* system, const char* path, api::RawBus** bus) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_GetBus %s", path);
    auto& slot = as<SystemState>(system)->buses[path];
    if (!slot) {
        slot = std::make_unique<BusState>();
        slot->path = path;
    }
    *bus = reinterpret_cast<api::RawBus*>(slot.get());
    return kOk;
}

// The ignore flag is only recorded.
ResultCode FMOD_Studio_System_SetParameterByName(api::RawSystem* system, const char* name, float value,
                                                 Bool32 ignore_seek_speed) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_SetParameterByName %s %g %d", name, value, ignore_seek_speed);
    as<SystemState>(system)->parameters[name] = value;
    return kOk;
}

// The listener index and attenuation position are only recorded. The journal shows x and y alone,
// but the whole attributes struct is stored.
ResultCode FMOD_Studio_System_SetListenerAttributes(api::RawSystem* system, std::int32_t listener,
                                                    const api::Attributes3d* attributes,
                                                    const api::Vector3* attenuation_position) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_System_SetListenerAttributes %d %g %g %g %g %s", listener, attributes->position.x,
           attributes->position.y, attributes->velocity.x, attributes->velocity.y,
           attenuation_position ? "attenuation" : "null");
    as<SystemState>(system)->listener = *attributes;
    return kOk;
}

// The count covers events and snapshots alike, since the fake bank does not tell them apart.
ResultCode FMOD_Studio_Bank_GetEventCount(api::RawBank* bank, std::int32_t* count) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bank_GetEventCount");
    BankState* b = as<BankState>(bank);
    if (b->unloaded) return kInvalidHandle;
    *count = static_cast<std::int32_t>(b->events.size());
    return kOk;
}

// Descriptions are written in load order up to capacity, and the call still answers 0 when
// truncated. For example, three events with capacity 2 set count to 2.
ResultCode FMOD_Studio_Bank_GetEventList(api::RawBank* bank, api::RawEventDescription** array, std::int32_t capacity,
                                         std::int32_t* count) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bank_GetEventList %d", capacity);
    BankState* b = as<BankState>(bank);
    if (b->unloaded) return kInvalidHandle;
    std::int32_t n = 0;
    for (Description* d : b->events) {
        if (n == capacity) break;
        array[n++] = reinterpret_cast<api::RawEventDescription*>(d);
    }
    if (count) *count = n;
    return kOk;
}

// Once the bank is unloaded, the answer is 1 whatever the load state was.
ResultCode FMOD_Studio_Bank_GetLoadingState(api::RawBank* bank, std::int32_t* state) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bank_GetLoadingState");
    BankState* b = as<BankState>(bank);
    *state = b->unloaded ? 1 : b->state;
    return kOk;
}

// The descriptions are not removed, and a second unload answers 30.
ResultCode FMOD_Studio_Bank_Unload(api::RawBank* bank) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bank_Unload");
    BankState* b = as<BankState>(bank);
    if (b->unloaded) return kInvalidHandle;
    b->unloaded = true;
    return kOk;
}

// Pausing a bus is stored only; it changes no instance state.
ResultCode FMOD_Studio_Bus_GetPaused(api::RawBus* bus, Bool32* paused) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_GetPaused %s", as<BusState>(bus)->path.c_str());
    *paused = as<BusState>(bus)->paused;
    return kOk;
}

ResultCode FMOD_Studio_Bus_SetPaused(api::RawBus* bus, Bool32 paused) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_SetPaused %s %d", as<BusState>(bus)->path.c_str(), paused);
    as<BusState>(bus)->paused = paused != 0;
    return kOk;
}

// The final volume is 0 while muted and otherwise equals the set volume. Pause has no effect on
// it.
ResultCode FMOD_Studio_Bus_GetVolume(api::RawBus* bus, float* volume, float* final_volume) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_GetVolume %s", as<BusState>(bus)->path.c_str());
    const BusState* b = as<BusState>(bus);
    if (volume) *volume = b->volume;
    if (final_volume) *final_volume = b->mute ? 0.0f : b->volume;
    return kOk;
}

ResultCode FMOD_Studio_Bus_SetVolume(api::RawBus* bus, float volume) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_SetVolume %s %g", as<BusState>(bus)->path.c_str(), volume);
    as<BusState>(bus)->volume = volume;
    return kOk;
}

// Only recorded: no instance on any bus changes state.
ResultCode FMOD_Studio_Bus_StopAllEvents(api::RawBus* bus, std::int32_t mode) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_StopAllEvents %s %d", as<BusState>(bus)->path.c_str(), mode);
    return kOk;
}

// Reports the flag that SetMute last stored, false by default.
ResultCode FMOD_Studio_Bus_GetMute(api::RawBus* bus, Bool32* mute) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_GetMute %s", as<BusState>(bus)->path.c_str());
    *mute = as<BusState>(bus)->mute;
    return kOk;
}

#ifndef FAKE_FMOD_WITHOUT_BUS_SET_MUTE
// When built without this entry point, its type check below is dropped too, and the library simply
// lacks the export.
ResultCode FMOD_Studio_Bus_SetMute(api::RawBus* bus, Bool32 mute) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_Bus_SetMute %s %d", as<BusState>(bus)->path.c_str(), mute);
    as<BusState>(bus)->mute = mute != 0;
    return kOk;
}
#endif

// The call is recorded before the owner check. A new instance starts in state 2, with volume and
// pitch 1.
ResultCode FMOD_Studio_EventDescription_CreateInstance(api::RawEventDescription* description,
                                                       api::RawEventInstance** instance) {
    std::lock_guard lock(state_mutex);
    Description* d = as<Description>(description);
    record("FMOD_Studio_EventDescription_CreateInstance %s", d->path.c_str());
    // A description not created by any system here answers 30.
    SystemState* s = owner_of(d);
    if (!s) return kInvalidHandle;
    s->instances.push_back(std::make_unique<Instance>());
    s->instances.back()->description = d;
    *instance = reinterpret_cast<api::RawEventInstance*>(s->instances.back().get());
    return kOk;
}

// Counts live instances through instance_count, so released instances still count until an Update
// destroys them.
ResultCode FMOD_Studio_EventDescription_GetInstanceCount(api::RawEventDescription* description, std::int32_t* count) {
    std::lock_guard lock(state_mutex);
    Description* d = as<Description>(description);
    record("FMOD_Studio_EventDescription_GetInstanceCount %s", d->path.c_str());
    SystemState* s = owner_of(d);
    if (!s) return kInvalidHandle;
    *count = instance_count(*s, d);
    return kOk;
}

// Copies the whole GUID, of which only data1 is ever non-zero.
ResultCode FMOD_Studio_EventDescription_GetID(api::RawEventDescription* description, api::Guid* id) {
    std::lock_guard lock(state_mutex);
    record("FMOD_Studio_EventDescription_GetID %s", as<Description>(description)->path.c_str());
    *id = as<Description>(description)->id;
    return kOk;
}

// Like the vendor's call, this reports the needed size and may truncate.
ResultCode FMOD_Studio_EventDescription_GetPath(api::RawEventDescription* description, char* path, std::int32_t size,
                                                std::int32_t* retrieved) {
    std::lock_guard lock(state_mutex);
    const std::string& text = as<Description>(description)->path;
    record("FMOD_Studio_EventDescription_GetPath %s %d", text.c_str(), size);
    // The needed size includes the terminator. For example, "event:/Sfx/Chime" needs 17.
    const auto needed = static_cast<std::int32_t>(text.size() + 1);
    // The needed size is reported even when the copy is truncated.
    if (retrieved) *retrieved = needed;
    if (path && size > 0) {
        // At most size - 1 bytes are copied. For example, with "event:/Sfx/Chime" and size 8, the
        // buffer gets "event:/" and a terminator, and the call still answers 0.
        const std::int32_t n = size - 1 < needed - 1 ? size - 1 : needed - 1;
        std::memcpy(path, text.data(), static_cast<std::size_t>(n));
        path[n] = '\0';
    }
    return kOk;
}

// Every instance entry point: the instance, or code 30 once it is destroyed.
// The format's first argument is the instance's event path.
#define FAKE_INSTANCE(format, ...)                                              \
    std::lock_guard lock(state_mutex);                                          \
    Instance* i = as<Instance>(instance);                                       \
    record(format, i->description->path.c_str() __VA_OPT__(, ) __VA_ARGS__);    \
    if (!live(i)) return kInvalidHandle

// A released instance that is not yet destroyed can still be started.
ResultCode FMOD_Studio_EventInstance_Start(api::RawEventInstance* instance) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_Start %s");
    i->state = 3;  // starting
    return kOk;
}

// Destruction waits for an Update that finds the instance in state 2. For example: Stop with mode
// 1, then Release, then Update, and later calls answer 30.
ResultCode FMOD_Studio_EventInstance_Release(api::RawEventInstance* instance) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_Release %s");
    i->released = true;
    return kOk;
}

// Mode 0 passes through state 4 until the next Update; any other mode stops at once.
ResultCode FMOD_Studio_EventInstance_Stop(api::RawEventInstance* instance, std::int32_t mode) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_Stop %s %d", mode);
    i->state = mode == 0 ? 4 : 2;
    return kOk;
}

// Reports the pause flag, which the state transitions above never consult.
ResultCode FMOD_Studio_EventInstance_GetPaused(api::RawEventInstance* instance, Bool32* paused) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetPaused %s");
    *paused = i->paused;
    return kOk;
}

ResultCode FMOD_Studio_EventInstance_SetPaused(api::RawEventInstance* instance, Bool32 paused) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_SetPaused %s %d", paused);
    i->paused = paused != 0;
    return kOk;
}

// No bus mix is applied, so the final volume equals the instance volume.
ResultCode FMOD_Studio_EventInstance_GetVolume(api::RawEventInstance* instance, float* volume, float* final_volume) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetVolume %s");
    if (volume) *volume = i->volume;
    if (final_volume) *final_volume = i->volume;
    return kOk;
}

ResultCode FMOD_Studio_EventInstance_SetVolume(api::RawEventInstance* instance, float volume) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_SetVolume %s %g", volume);
    i->volume = volume;
    return kOk;
}

// The final pitch likewise equals the set pitch.
ResultCode FMOD_Studio_EventInstance_GetPitch(api::RawEventInstance* instance, float* pitch, float* final_pitch) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetPitch %s");
    if (pitch) *pitch = i->pitch;
    if (final_pitch) *final_pitch = i->pitch;
    return kOk;
}

ResultCode FMOD_Studio_EventInstance_SetPitch(api::RawEventInstance* instance, float pitch) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_SetPitch %s %g", pitch);
    i->pitch = pitch;
    return kOk;
}

// The index is checked only after the call is recorded, so out-of-range calls still appear in the
// journal.
ResultCode FMOD_Studio_EventInstance_GetProperty(api::RawEventInstance* instance, std::int32_t index, float* value) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetProperty %s %d", index);
    if (index < 0 || index >= api::kEventPropertyCount) return kInvalidParam;
    *value = i->properties[index];
    return kOk;
}

ResultCode FMOD_Studio_EventInstance_SetProperty(api::RawEventInstance* instance, std::int32_t index, float value) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_SetProperty %s %d %g", index, value);
    if (index < 0 || index >= api::kEventPropertyCount) return kInvalidParam;
    i->properties[index] = value;
    return kOk;
}

// The position changes only through SetTimelinePosition; Update never advances it.
ResultCode FMOD_Studio_EventInstance_GetTimelinePosition(api::RawEventInstance* instance, std::int32_t* position) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetTimelinePosition %s");
    *position = i->position;
    return kOk;
}

ResultCode FMOD_Studio_EventInstance_SetTimelinePosition(api::RawEventInstance* instance, std::int32_t position) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_SetTimelinePosition %s %d", position);
    i->position = position;
    return kOk;
}

// Always answers not virtual.
ResultCode FMOD_Studio_EventInstance_IsVirtual(api::RawEventInstance* instance, Bool32* is_virtual) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_IsVirtual %s");
    *is_virtual = 0;
    return kOk;
}

// Returns whatever Set3DAttributes last stored, or zeros.
ResultCode FMOD_Studio_EventInstance_Get3DAttributes(api::RawEventInstance* instance, api::Attributes3d* attributes) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_Get3DAttributes %s");
    *attributes = i->attributes;
    return kOk;
}

// The whole struct is stored, though only the x and y of position and velocity reach the journal.
ResultCode FMOD_Studio_EventInstance_Set3DAttributes(api::RawEventInstance* instance,
                                                     const api::Attributes3d* attributes) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_Set3DAttributes %s %g %g %g %g",
                  attributes->position.x, attributes->position.y, attributes->velocity.x, attributes->velocity.y);
    i->attributes = *attributes;
    return kOk;
}

// Reports the raw state numbers set by Start, Stop and Update.
ResultCode FMOD_Studio_EventInstance_GetPlaybackState(api::RawEventInstance* instance, std::int32_t* state) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetPlaybackState %s");
    *state = i->state;
    return kOk;
}

// Values come only from earlier SetParameterByName calls on this instance, not from the
// description.
ResultCode FMOD_Studio_EventInstance_GetParameterByName(api::RawEventInstance* instance, const char* name,
                                                        float* value, float* final_value) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_GetParameterByName %s %s", name);
    auto it = i->parameters.find(name);
    if (it == i->parameters.end()) return kNotFound;
    if (value) *value = it->second;
    if (final_value) *final_value = it->second;
    return kOk;
}

// Any name is accepted; the ignore flag is only recorded.
ResultCode FMOD_Studio_EventInstance_SetParameterByName(api::RawEventInstance* instance, const char* name,
                                                        float value, Bool32 ignore_seek_speed) {
    FAKE_INSTANCE("FMOD_Studio_EventInstance_SetParameterByName %s %s %g %d", name, value,
                  ignore_seek_speed);
    i->parameters[name] = value;
    return kOk;
}

}  // extern "C"

// Each export has the type of its slot in the binding's table.
#define FAKE_SAME_TYPE(field, function) \
    static_assert(std::is_same_v<decltype(&function), decltype(api::FmodApi::field)>, #function);
// These compile-time checks make any drift between an export and its FmodApi slot type fail the
// build of this library.
FAKE_SAME_TYPE(studio_system_create, FMOD_Studio_System_Create)
FAKE_SAME_TYPE(studio_system_initialize, FMOD_Studio_System_Initialize)
FAKE_SAME_TYPE(studio_system_update, FMOD_Studio_System_Update)
FAKE_SAME_TYPE(studio_system_load_bank_memory, FMOD_Studio_System_LoadBankMemory)
FAKE_SAME_TYPE(studio_system_get_event_by_id, FMOD_Studio_System_GetEventByID)
FAKE_SAME_TYPE(studio_system_get_bus, FMOD_Studio_System_GetBus)
FAKE_SAME_TYPE(studio_system_set_parameter_by_name, FMOD_Studio_System_SetParameterByName)
FAKE_SAME_TYPE(studio_system_set_listener_attributes, FMOD_Studio_System_SetListenerAttributes)
FAKE_SAME_TYPE(studio_bank_get_event_count, FMOD_Studio_Bank_GetEventCount)
FAKE_SAME_TYPE(studio_bank_get_event_list, FMOD_Studio_Bank_GetEventList)
FAKE_SAME_TYPE(studio_bank_get_loading_state, FMOD_Studio_Bank_GetLoadingState)
FAKE_SAME_TYPE(studio_bank_unload, FMOD_Studio_Bank_Unload)
FAKE_SAME_TYPE(studio_bus_get_paused, FMOD_Studio_Bus_GetPaused)
FAKE_SAME_TYPE(studio_bus_set_paused, FMOD_Studio_Bus_SetPaused)
FAKE_SAME_TYPE(studio_bus_get_volume, FMOD_Studio_Bus_GetVolume)
FAKE_SAME_TYPE(studio_bus_set_volume, FMOD_Studio_Bus_SetVolume)
FAKE_SAME_TYPE(studio_bus_stop_all_events, FMOD_Studio_Bus_StopAllEvents)
FAKE_SAME_TYPE(studio_bus_get_mute, FMOD_Studio_Bus_GetMute)
#ifndef FAKE_FMOD_WITHOUT_BUS_SET_MUTE
FAKE_SAME_TYPE(studio_bus_set_mute, FMOD_Studio_Bus_SetMute)
#endif
FAKE_SAME_TYPE(studio_event_description_create_instance, FMOD_Studio_EventDescription_CreateInstance)
FAKE_SAME_TYPE(studio_event_description_get_instance_count, FMOD_Studio_EventDescription_GetInstanceCount)
FAKE_SAME_TYPE(studio_event_description_get_id, FMOD_Studio_EventDescription_GetID)
FAKE_SAME_TYPE(studio_event_description_get_path, FMOD_Studio_EventDescription_GetPath)
FAKE_SAME_TYPE(studio_event_instance_start, FMOD_Studio_EventInstance_Start)
FAKE_SAME_TYPE(studio_event_instance_release, FMOD_Studio_EventInstance_Release)
FAKE_SAME_TYPE(studio_event_instance_stop, FMOD_Studio_EventInstance_Stop)
FAKE_SAME_TYPE(studio_event_instance_get_paused, FMOD_Studio_EventInstance_GetPaused)
FAKE_SAME_TYPE(studio_event_instance_set_paused, FMOD_Studio_EventInstance_SetPaused)
FAKE_SAME_TYPE(studio_event_instance_get_volume, FMOD_Studio_EventInstance_GetVolume)
FAKE_SAME_TYPE(studio_event_instance_set_volume, FMOD_Studio_EventInstance_SetVolume)
FAKE_SAME_TYPE(studio_event_instance_get_pitch, FMOD_Studio_EventInstance_GetPitch)
FAKE_SAME_TYPE(studio_event_instance_set_pitch, FMOD_Studio_EventInstance_SetPitch)
FAKE_SAME_TYPE(studio_event_instance_get_property, FMOD_Studio_EventInstance_GetProperty)
FAKE_SAME_TYPE(studio_event_instance_set_property, FMOD_Studio_EventInstance_SetProperty)
FAKE_SAME_TYPE(studio_event_instance_get_timeline_position, FMOD_Studio_EventInstance_GetTimelinePosition)
FAKE_SAME_TYPE(studio_event_instance_set_timeline_position, FMOD_Studio_EventInstance_SetTimelinePosition)
FAKE_SAME_TYPE(studio_event_instance_is_virtual, FMOD_Studio_EventInstance_IsVirtual)
FAKE_SAME_TYPE(studio_event_instance_get_3d_attributes, FMOD_Studio_EventInstance_Get3DAttributes)
FAKE_SAME_TYPE(studio_event_instance_set_3d_attributes, FMOD_Studio_EventInstance_Set3DAttributes)
FAKE_SAME_TYPE(studio_event_instance_get_playback_state, FMOD_Studio_EventInstance_GetPlaybackState)
FAKE_SAME_TYPE(studio_event_instance_get_parameter_by_name, FMOD_Studio_EventInstance_GetParameterByName)
FAKE_SAME_TYPE(studio_event_instance_set_parameter_by_name, FMOD_Studio_EventInstance_SetParameterByName)
