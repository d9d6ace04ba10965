// The stand-in's entry points: each checks its handles and arguments, then acts on the objects of
// state.hpp. Result codes follow the audio system's: 30 for a handle that names nothing, 74 for
// an unknown GUID, path or name, 31 for an argument out of range, 29 for a non-finite number.

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "kiln/fmod_audio/guid.hpp"
#include "kiln/fmod_audio/log.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"
#include "kiln/fmod_audio/studio_standin/state.hpp"
#include "kiln/kla/kla_result.hpp"

namespace kiln::fmod_audio::studio_standin {

namespace {

namespace code = api::code;
using api::Bool32;
using api::ResultCode;

// Looks a handle up in its arena: the object, or null (code 30).
template <class T>
T* lookup(anvil::util::GenerationalArena<T>& arena, const void* handle) {
    // from_handle decodes the handle to an optional arena index. A handle that decodes to nothing
    // gives null without touching the arena; otherwise the arena's get answers null for a stale
    // generation.
    const auto index = from_handle(handle);
    return index ? arena.get(*index) : nullptr;
}

// Tells a handle that names nothing (30) apart from a known system not yet initialised
// (kStudioUninitialized). It returns the state only when rc is kOk, so callers test the pointer
// and return rc as it stands.
SystemState* live_system(api::RawSystem* handle, ResultCode& rc) {
    SystemState* s = lookup(world().systems, handle);
    rc = !s ? code::kInvalidHandle : (!s->initialized ? code::kStudioUninitialized : code::kOk);
    return rc == code::kOk ? s : nullptr;
}

// The vector and attribute overloads need every component finite, so one NaN or infinity anywhere
// rejects the whole struct with code 29 before anything is stored.
bool finite(float v) { return std::isfinite(v); }
bool finite(const api::Vector3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const api::Attributes3d& a) {
    return finite(a.position) && finite(a.velocity) && finite(a.forward) && finite(a.up);
}

// A volume or pitch: a finite number of at least 0.
ResultCode check_level(float v) {
    // The finiteness test runs first, so NaN gives 29 rather than 31. For example -0.5 gives 31, 0
    // is accepted and 2.0 is accepted, since there is no upper bound.
    if (!finite(v)) return code::kInvalidFloat;
    return v < 0.0f ? code::kInvalidParam : code::kOk;
}

// Only 0 and 1 map to a mode. Any other value, such as 2 or -1, yields none, and every caller
// answers 31 before touching state.
std::optional<api::StopMode> stop_mode(std::int32_t mode) {
    if (mode == 0) return api::StopMode::AllowFadeOut;
    if (mode == 1) return api::StopMode::Immediate;
    return std::nullopt;
}

// For a range of 0 to 10, 12 gives 10, -3 gives 0 and 4 stays 4. A NaN fails both comparisons and
// would pass through unchanged, which is why every caller rejects non-finite values first.
float clamp_to(const ParameterDef& def, float value) {
    return value < def.minimum ? def.minimum : (value > def.maximum ? def.maximum : value);
}

// render yields multi-line text, so it starts on a line of its own after the message.
void log_unreadable(const kla::TomlError& error) {
    fmod_audio_log().error("audio bank data cannot be read:\n{}", error.render());
}

// --- Studio system -------------------------------------------------------------------------------

ResultCode system_create(api::RawSystem** system, std::uint32_t header_version) {
    // The output pointer is checked before the header version. The new system starts
    // uninitialised, so every entry that goes through live_system answers kStudioUninitialized
    // until system_initialize succeeds.
    if (!system) return code::kInvalidParam;
    if (header_version != api::kHeaderVersion) return code::kHeaderMismatch;
    *system = to_handle<api::RawSystem>(world().systems.insert(SystemState{}));
    return code::kOk;
}

ResultCode system_initialize(api::RawSystem* system, std::int32_t max_channels, std::uint32_t studio_flags,
                             std::uint32_t flags, void*) {
    // This looks the handle up directly rather than through live_system, because the system is by
    // definition not yet initialised here.
    SystemState* s = lookup(world().systems, system);
    if (!s) return code::kInvalidHandle;
    // A second call answers kInitialized and leaves the first InitRecord as it was.
    if (s->initialized) return code::kInitialized;
    if (max_channels < 1) return code::kInvalidParam;
    // The flag and record are set before init_system, which creates the master bus and picks the
    // steady clock only when set_clock has not already installed one.
    s->initialized = true;
    s->init = InitRecord{max_channels, studio_flags, flags};
    // Live update is recorded only: the stand-in opens no connection.
    init_system(*from_handle(system));
    return code::kOk;
}

ResultCode system_update(api::RawSystem* system) {
    ResultCode rc;
    if (!live_system(system, rc)) return rc;
    // The dereference cannot fail: live_system has just resolved the same handle.
    update_system(*from_handle(system));
    return code::kOk;
}

ResultCode system_load_bank_memory(api::RawSystem* system, const char* buffer, std::int32_t length, std::int32_t mode,
                                   std::uint32_t flags, api::RawBank** bank) {
    ResultCode rc;
    if (!live_system(system, rc)) return rc;
    // A null buffer is accepted only with length 0, which reads as empty data.
    if (!bank || length < 0 || (!buffer && length > 0)) return code::kInvalidParam;
    if (mode != api::kLoadMemory && mode != api::kLoadMemoryPoint) return code::kInvalidParam;
    const GenerationalIndex system_index = *from_handle(system);
    // The empty literal stands in for a null buffer, so string_view is never built from a null
    // pointer.
    auto contents = read_bank(std::string_view(buffer ? buffer : "", static_cast<std::size_t>(length)));
    // The refusal is logged whether or not the load blocks.
    if (!contents) log_unreadable(contents.error());
    const bool nonblocking = (flags & api::kLoadBankNonblocking) != 0;
    // A blocking load of unreadable data fails at once and creates no bank. A non-blocking one
    // still gets a bank with no data, which the next update marks as Error.
    if (!nonblocking && !contents) return code::kFormat;

    World& w = world();
    BankState state;
    state.system = system_index;
    if (contents) state.data = std::make_unique<BankData>(std::move(*contents));
    else state.refused_because = kla::toml_report(std::move(contents).error()).one_line();
    // The bank is stored and appended to the system's list before publishing, because publish_bank
    // reaches the bank through its index and rebuild_paths walks the system's bank list.
    const GenerationalIndex index = w.banks.insert(std::move(state));
    w.systems.get(system_index)->banks.push_back(index);
    // Non-blocking loads skip publishing here; update_system publishes them at the next update.
    if (!nonblocking) {
        // publish_bank fails only when an event GUID is already loaded, and in that case it has
        // registered nothing, so removing the bank entry fully undoes the load.
        if (ResultCode published = publish_bank(index); published != code::kOk) {
            SystemState& s = *w.systems.get(system_index);
            // The index pushed above is still the last entry, so pop_back removes exactly it.
            s.banks.pop_back();
            w.banks.remove(index);
            return published;
        }
    }
    *bank = to_handle<api::RawBank>(index);
    return code::kOk;
}

ResultCode system_get_event_by_id(api::RawSystem* system, const api::Guid* id,
                                  api::RawEventDescription** description) {
    ResultCode rc;
    SystemState* s = live_system(system, rc);
    if (!s) return rc;
    if (!id || !description) return code::kInvalidParam;
    // descriptions_by_guid holds only events of published banks. A GUID from a bank still loading,
    // or from an unloaded one, answers 74.
    const GenerationalIndex* found = s->descriptions_by_guid.find(*id);
    if (!found) return code::kNotFound;
    *description = to_handle<api::RawEventDescription>(*found);
    return code::kOk;
}

ResultCode system_get_bus(api::RawSystem* system, const char* path, api::RawBus** bus) {
    ResultCode rc;
    SystemState* s = live_system(system, rc);
    if (!s) return rc;
    if (!path || !bus) return code::kInvalidParam;
    // Only ASCII A-Z are lowered, matching the lowered keys rebuild_paths stores, so "Bus:/SFX"
    // finds "bus:/sfx" and "bus:/" always finds the master bus.
    std::string lowered(path);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    auto it = s->buses_by_path.find(lowered);
    if (it == s->buses_by_path.end()) return code::kNotFound;
    *bus = to_handle<api::RawBus>(it->second);
    return code::kOk;
}

// The trailing flag is ignored, because values take effect at once.
ResultCode system_set_parameter_by_name(api::RawSystem* system, const char* name, float value, Bool32) {
    ResultCode rc;
    SystemState* s = live_system(system, rc);
    if (!s) return rc;
    if (!name) return code::kInvalidParam;
    for (GlobalParameter& g : s->globals) {
        if (!same_parameter_name(g.def.name, name)) continue;
        // Finiteness is checked only after a name matches, so an unknown name with a NaN answers
        // 74, not 29.
        if (!finite(value)) return code::kInvalidFloat;
        // The value is clamped to the range of the first bank that declared the parameter.
        g.value = clamp_to(g.def, value);
        return code::kOk;
    }
    return code::kNotFound;
}

ResultCode system_set_listener_attributes(api::RawSystem* system, std::int32_t listener,
                                          const api::Attributes3d* attributes, const api::Vector3*) {
    ResultCode rc;
    SystemState* s = live_system(system, rc);
    if (!s) return rc;
    // Only listener 0 exists, and the trailing vector argument is ignored. All twelve components
    // must be finite before the attributes are stored.
    if (listener != 0 || !attributes) return code::kInvalidParam;
    if (!finite(*attributes)) return code::kInvalidFloat;
    s->listener = *attributes;
    return code::kOk;
}

// --- Banks ---------------------------------------------------------------------------------------

ResultCode bank_get_event_count(api::RawBank* bank, std::int32_t* count) {
    BankState* b = lookup(world().banks, bank);
    if (!b) return code::kInvalidHandle;
    if (!count) return code::kInvalidParam;
    // A bank still loading, or one that failed, answers kNotLoaded rather than a count of zero.
    if (b->state != api::LoadingState::Loaded) return code::kNotLoaded;
    *count = static_cast<std::int32_t>(b->descriptions.size());
    return code::kOk;
}

// This copies at most capacity handles, in publish order, and reports how many it wrote rather
// than the total. With 5 events and a capacity of 3, it writes the first 3 and a count of 3. A
// capacity of 0 with a null array is valid and reports 0.
ResultCode bank_get_event_list(api::RawBank* bank, api::RawEventDescription** array, std::int32_t capacity,
                               std::int32_t* count) {
    BankState* b = lookup(world().banks, bank);
    if (!b) return code::kInvalidHandle;
    if (capacity < 0 || (!array && capacity > 0) || !count) return code::kInvalidParam;
    if (b->state != api::LoadingState::Loaded) return code::kNotLoaded;
    const std::size_t n = std::min(static_cast<std::size_t>(capacity), b->descriptions.size());
    for (std::size_t i = 0; i < n; ++i) array[i] = to_handle<api::RawEventDescription>(b->descriptions[i]);
    *count = static_cast<std::int32_t>(n);
    return code::kOk;
}

// This works in every state. For example, an unreadable non-blocking bank reports Loading until
// the next update and Error after it.
ResultCode bank_get_loading_state(api::RawBank* bank, std::int32_t* state) {
    BankState* b = lookup(world().banks, bank);
    if (!b) return code::kInvalidHandle;
    if (!state) return code::kInvalidParam;
    *state = static_cast<std::int32_t>(b->state);
    return code::kOk;
}

// Any state may be unloaded. Afterwards the bank's handle, its descriptions and the instances of
// its events all answer 30.
ResultCode bank_unload(api::RawBank* bank) {
    if (!lookup(world().banks, bank)) return code::kInvalidHandle;
    unload_bank(*from_handle(bank));
    return code::kOk;
}

// --- Buses ---------------------------------------------------------------------------------------

ResultCode bus_get_paused(api::RawBus* bus, Bool32* paused) {
    BusState* b = lookup(world().buses, bus);
    if (!b) return code::kInvalidHandle;
    // This reports the bus's own flag; pausing inherited from an ancestor is not reflected.
    if (!paused) return code::kInvalidParam;
    *paused = b->paused;
    return code::kOk;
}

ResultCode bus_set_paused(api::RawBus* bus, Bool32 paused) {
    BusState* b = lookup(world().buses, bus);
    if (!b) return code::kInvalidHandle;
    // Any nonzero value pauses the bus. The effect reaches instances at the next update, which
    // recomputes pausing through ancestors.
    b->paused = paused != 0;
    return code::kOk;
}

ResultCode bus_get_volume(api::RawBus* bus, float* volume, float* final_volume) {
    BusState* b = lookup(world().buses, bus);
    if (!b) return code::kInvalidHandle;
    // Both outputs are optional. The final volume multiplies along the parent chain, so a bus at
    // 0.5 under a parent at 0.8 and the master at 1 gives 0.4, or 0 if any of them is muted.
    if (volume) *volume = b->volume;
    if (final_volume) *final_volume = bus_final_volume(*from_handle(bus));
    return code::kOk;
}

ResultCode bus_set_volume(api::RawBus* bus, float volume) {
    BusState* b = lookup(world().buses, bus);
    if (!b) return code::kInvalidHandle;
    // kOk tests false here, so only a rejection returns early.
    if (ResultCode rc = check_level(volume)) return rc;
    b->volume = volume;
    return code::kOk;
}

ResultCode bus_stop_all_events(api::RawBus* bus, std::int32_t mode) {
    World& w = world();
    BusState* b = lookup(w.buses, bus);
    if (!b) return code::kInvalidHandle;
    // The mode is validated before any instance is touched, so a bad mode stops nothing.
    const auto m = stop_mode(mode);
    if (!m) return code::kInvalidParam;
    const GenerationalIndex target = *from_handle(bus);
    SystemState& s = *w.systems.get(b->system);
    // This walks all of the system's instances. Unknown event buses resolve to the master bus and
    // every bus chain ends there, so stopping the master bus stops every instance.
    for (GenerationalIndex i : s.instances) {
        InstanceState& instance = *w.instances.get(i);
        if (bus_is_within(instance_bus(s, instance), target)) stop_instance(instance, *m);
    }
    return code::kOk;
}

ResultCode bus_get_mute(api::RawBus* bus, Bool32* mute) {
    BusState* b = lookup(world().buses, bus);
    if (!b) return code::kInvalidHandle;
    if (!mute) return code::kInvalidParam;
    *mute = b->mute;
    return code::kOk;
}

ResultCode bus_set_mute(api::RawBus* bus, Bool32 mute) {
    BusState* b = lookup(world().buses, bus);
    if (!b) return code::kInvalidHandle;
    // Muting changes no stored volume; it only makes bus_final_volume answer 0 for this bus and
    // everything routed below it.
    b->mute = mute != 0;
    return code::kOk;
}

// --- Event descriptions --------------------------------------------------------------------------

ResultCode description_create_instance(api::RawEventDescription* description, api::RawEventInstance** instance) {
    World& w = world();
    DescriptionState* d = lookup(w.descriptions, description);
    if (!d) return code::kInvalidHandle;
    if (!instance) return code::kInvalidParam;
    SystemState& s = *w.systems.get(d->system);
    InstanceState state;
    state.system = d->system;
    state.description = *from_handle(description);
    state.def = d->def;
    // This is the slot the instance takes when it is appended below. destroy_instance relies on it
    // for its swap-removal.
    state.list_index = static_cast<std::uint32_t>(s.instances.size());
    // Every property starts at -1, which instance_get_property returns until it is set.
    state.properties.fill(-1.0f);
    // The default orientation faces +y with +z up, rather than the all-zero vectors a default
    // Attributes3d would hold.
    state.attributes.forward = {0.0f, 1.0f, 0.0f};
    state.attributes.up = {0.0f, 0.0f, 1.0f};
    // A vector left by a destroyed instance is reused, cleared but keeping its capacity. It is
    // filled with each parameter's default in definition order, so positions match
    // parameter_index. Events with no parameters take no vector.
    if (d->parameter_count != 0) {
        if (!s.spare_parameters.empty()) {
            state.parameters = std::move(s.spare_parameters.back());
            s.spare_parameters.pop_back();
            state.parameters.clear();
        }
        state.parameters.reserve(d->parameter_count);
        for (const ParameterDef& p : d->def->parameters) state.parameters.push_back(p.default_value);
    }
    const GenerationalIndex index = w.instances.insert(std::move(state));
    s.instances.push_back(index);
    // This counts the instance until destroy_instance removes it, including the time after
    // release.
    ++d->instance_count;
    *instance = to_handle<api::RawEventInstance>(index);
    return code::kOk;
}

ResultCode description_get_instance_count(api::RawEventDescription* description, std::int32_t* count) {
    DescriptionState* d = lookup(world().descriptions, description);
    if (!d) return code::kInvalidHandle;
    if (!count) return code::kInvalidParam;
    *count = d->instance_count;
    return code::kOk;
}

ResultCode description_get_id(api::RawEventDescription* description, api::Guid* id) {
    DescriptionState* d = lookup(world().descriptions, description);
    if (!d) return code::kInvalidHandle;
    if (!id) return code::kInvalidParam;
    *id = d->def->id;
    return code::kOk;
}

ResultCode description_get_path(api::RawEventDescription* description, char* path, std::int32_t size,
                                std::int32_t* retrieved) {
    World& w = world();
    DescriptionState* d = lookup(w.descriptions, description);
    if (!d) return code::kInvalidHandle;
    // A size of 0 with a buffer is 31. A null buffer only queries the needed size.
    if (size < 0 || (path && size == 0)) return code::kInvalidParam;
    const SystemState& s = *w.systems.get(d->system);
    auto it = s.paths.find(d->def->id);
    // A path exists only when a loaded strings bank lists this event's GUID; otherwise this
    // answers 74.
    if (it == s.paths.end()) return code::kNotFound;
    const std::string& text = it->second;
    // The needed size counts the terminator. For a path of 8 characters, 9 is needed; a size of 5
    // copies 4 characters and a NUL and answers kTruncated.
    const auto needed = static_cast<std::int32_t>(text.size() + 1);
    if (retrieved) *retrieved = needed;
    if (!path) return code::kOk;
    const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(path, text.data(), copied);
    path[copied] = '\0';
    return size < needed ? code::kTruncated : code::kOk;
}

// --- Event instances -----------------------------------------------------------------------------

InstanceState* instance_of(api::RawEventInstance* instance) { return lookup(world().instances, instance); }

ResultCode instance_start(api::RawEventInstance* instance) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    // Starting rewinds to 0 unless a seek was made while stopped. For example, after
    // set_timeline_position(500) on a stopped instance, a start keeps 500 ms.
    if (!(i->state == api::PlaybackState::Stopped && i->seek_pending)) i->position_ns = 0;
    i->seek_pending = false;
    // Starting is set whatever the current state, and the next update makes it Playing.
    i->state = api::PlaybackState::Starting;
    return code::kOk;
}

ResultCode instance_release(api::RawEventInstance* instance) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    // Release only marks the instance. A playing instance keeps playing, and its handle stays
    // valid until the first update that finds it stopped.
    i->released = true;
    return code::kOk;
}

ResultCode instance_stop(api::RawEventInstance* instance, std::int32_t mode) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    const auto m = stop_mode(mode);
    if (!m) return code::kInvalidParam;
    // A fading stop leaves the instance Stopping until the next update; an immediate one stops it
    // now.
    stop_instance(*i, *m);
    return code::kOk;
}

ResultCode instance_get_paused(api::RawEventInstance* instance, Bool32* paused) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!paused) return code::kInvalidParam;
    *paused = i->paused;
    return code::kOk;
}

ResultCode instance_set_paused(api::RawEventInstance* instance, Bool32 paused) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    // A paused instance is skipped entirely at update, so its timeline, its Starting and its
    // Stopping all wait.
    i->paused = paused != 0;
    return code::kOk;
}

ResultCode instance_get_volume(api::RawEventInstance* instance, float* volume, float* final_volume) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (volume) *volume = i->volume;
    if (final_volume) {
        const SystemState& s = *world().systems.get(i->system);
        *final_volume = i->volume * bus_final_volume(instance_bus(s, *i));
    }
    return code::kOk;
}

ResultCode instance_set_volume(api::RawEventInstance* instance, float volume) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (ResultCode rc = check_level(volume)) return rc;
    i->volume = volume;
    return code::kOk;
}

ResultCode instance_get_pitch(api::RawEventInstance* instance, float* pitch, float* final_pitch) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (pitch) *pitch = i->pitch;
    // Buses carry no pitch, so the final pitch equals the instance's own.
    if (final_pitch) *final_pitch = i->pitch;
    return code::kOk;
}

ResultCode instance_set_pitch(api::RawEventInstance* instance, float pitch) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (ResultCode rc = check_level(pitch)) return rc;
    i->pitch = pitch;
    return code::kOk;
}

ResultCode instance_get_property(api::RawEventInstance* instance, std::int32_t index, float* value) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    // The index must lie in 0 to kEventPropertyCount - 1, and the output pointer must be non-null.
    if (index < 0 || index >= api::kEventPropertyCount || !value) return code::kInvalidParam;
    *value = i->properties[static_cast<std::size_t>(index)];
    return code::kOk;
}

ResultCode instance_set_property(api::RawEventInstance* instance, std::int32_t index, float value) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    // The range check comes before the finiteness check, so a bad index with a NaN answers 31.
    if (index < 0 || index >= api::kEventPropertyCount) return code::kInvalidParam;
    if (!finite(value)) return code::kInvalidFloat;
    i->properties[static_cast<std::size_t>(index)] = value;
    return code::kOk;
}

ResultCode instance_get_timeline_position(api::RawEventInstance* instance, std::int32_t* position) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!position) return code::kInvalidParam;
    // This truncates toward zero, so 1,999,999 ns reads as 1 ms. The result saturates at the int32
    // maximum because the stored position is 64-bit.
    const std::int64_t ms = i->position_ns / 1'000'000;
    *position = ms > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::int32_t>(ms);
    return code::kOk;
}

ResultCode instance_set_timeline_position(api::RawEventInstance* instance, std::int32_t position) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (position < 0) return code::kInvalidParam;
    std::int32_t ms = position;
    // A non-looping event clamps to its length, so with a length of 3000, 5000 becomes 3000. A
    // looping one wraps, so 5000 becomes 2000. A looping event of length 0 keeps the value as
    // given.
    if (!i->def->looping) ms = std::min(ms, i->def->length_ms);
    else if (i->def->length_ms > 0) ms %= i->def->length_ms;
    i->position_ns = std::int64_t{ms} * 1'000'000;
    // The flag makes a later start from Stopped keep this position instead of rewinding to 0. A
    // seek while playing or stopping simply moves the timeline.
    if (i->state == api::PlaybackState::Stopped || i->state == api::PlaybackState::Starting) i->seek_pending = true;
    return code::kOk;
}

ResultCode instance_is_virtual(api::RawEventInstance* instance, Bool32* is_virtual) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!is_virtual) return code::kInvalidParam;
    *is_virtual = 0;  // nothing is ever culled: there is no voice limit
    return code::kOk;
}

ResultCode instance_get_3d_attributes(api::RawEventInstance* instance, api::Attributes3d* attributes) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!attributes) return code::kInvalidParam;
    *attributes = i->attributes;
    return code::kOk;
}

ResultCode instance_set_3d_attributes(api::RawEventInstance* instance, const api::Attributes3d* attributes) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!attributes) return code::kInvalidParam;
    if (!finite(*attributes)) return code::kInvalidFloat;
    i->attributes = *attributes;
    return code::kOk;
}

ResultCode instance_get_playback_state(api::RawEventInstance* instance, std::int32_t* state) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!state) return code::kInvalidParam;
    *state = static_cast<std::int32_t>(i->state);
    return code::kOk;
}

// The index of an event parameter by name, or -1.
int parameter_index(const InstanceState& i, const char* name) {
    // This is a linear search in definition order, taking the first match. Its index also
    // addresses i.parameters, which create_instance filled in the same order.
    const auto& params = i.def->parameters;
    for (std::size_t p = 0; p < params.size(); ++p)
        if (same_parameter_name(params[p].name, name)) return static_cast<int>(p);
    return -1;
}

ResultCode instance_get_parameter_by_name(api::RawEventInstance* instance, const char* name, float* value,
                                          float* final_value) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!name) return code::kInvalidParam;
    const int p = parameter_index(*i, name);
    if (p < 0) return code::kNotFound;
    // Values reach their target at once: the stand-in has no seek speeds.
    if (value) *value = i->parameters[static_cast<std::size_t>(p)];
    if (final_value) *final_value = i->parameters[static_cast<std::size_t>(p)];
    return code::kOk;
}

ResultCode instance_set_parameter_by_name(api::RawEventInstance* instance, const char* name, float value, Bool32) {
    InstanceState* i = instance_of(instance);
    if (!i) return code::kInvalidHandle;
    if (!name) return code::kInvalidParam;
    const int p = parameter_index(*i, name);
    // The unknown-name answer 74 comes before the non-finite answer 29.
    if (p < 0) return code::kNotFound;
    if (!finite(value)) return code::kInvalidFloat;
    // The value is clamped to this event's own parameter range, not to a global one.
    i->parameters[static_cast<std::size_t>(p)] = clamp_to(i->def->parameters[static_cast<std::size_t>(p)], value);
    return code::kOk;
}

// The table is aggregate-initialised by position, so this order must match the order of FmodApi's
// members.
constexpr api::FmodApi kTable{
    &system_create,
    &system_initialize,
    &system_update,
    &system_load_bank_memory,
    &system_get_event_by_id,
    &system_get_bus,
    &system_set_parameter_by_name,
    &system_set_listener_attributes,
    &bank_get_event_count,
    &bank_get_event_list,
    &bank_get_loading_state,
    &bank_unload,
    &bus_get_paused,
    &bus_set_paused,
    &bus_get_volume,
    &bus_set_volume,
    &bus_stop_all_events,
    &bus_get_mute,
    &bus_set_mute,
    &description_create_instance,
    &description_get_instance_count,
    &description_get_id,
    &description_get_path,
    &instance_start,
    &instance_release,
    &instance_stop,
    &instance_get_paused,
    &instance_set_paused,
    &instance_get_volume,
    &instance_set_volume,
    &instance_get_pitch,
    &instance_set_pitch,
    &instance_get_property,
    &instance_set_property,
    &instance_get_timeline_position,
    &instance_set_timeline_position,
    &instance_is_virtual,
    &instance_get_3d_attributes,
    &instance_set_3d_attributes,
    &instance_get_playback_state,
    &instance_get_parameter_by_name,
    &instance_set_parameter_by_name,
};

}  // namespace

// Every call returns the same static table.
const api::FmodApi& api() { return kTable; }

void set_clock(api::RawSystem* system, ClockFn clock, const void* context) {
    // An unknown handle is ignored without error. Setting the clock before initialisation is kept,
    // because init_system installs the steady clock only when none is set.
    if (SystemState* s = lookup(world().systems, system)) {
        s->clock = clock;
        s->clock_context = context;
    }
}

void ManualClock::attach(api::RawSystem* system) const {
    // The lambda captures nothing, so it converts to a ClockFn. It casts the context back to this
    // clock.
    set_clock(system, [](const void* self) { return static_cast<const ManualClock*>(self)->now_ns(); }, this);
}

std::optional<InitRecord> init_record(api::RawSystem* system) {
    const SystemState* s = lookup(world().systems, system);
    // This gives none for an unknown handle and for a created but uninitialised system.
    if (!s || !s->initialized) return std::nullopt;
    return s->init;
}

std::optional<api::Attributes3d> listener_attributes(api::RawSystem* system) {
    const SystemState* s = lookup(world().systems, system);
    return s ? s->listener : std::nullopt;
}

// Released instances not yet destroyed are included, and an unknown handle counts 0.
std::size_t live_instance_count(api::RawSystem* system) {
    const SystemState* s = lookup(world().systems, system);
    return s ? s->instances.size() : 0;
}

std::optional<std::string> bank_refused_because(api::RawBank* bank) {
    const BankState* b = lookup(world().banks, bank);
    // An empty reason means the reader accepted the data. A blocking load it refused leaves no
    // bank, so only a non-blocking one can report a reason here.
    if (!b || b->refused_because.empty()) return std::nullopt;
    return b->refused_because;
}

std::vector<std::string> events_on_unknown_buses(api::RawBank* bank) {
    std::vector<std::string> out;
    const BankState* b = lookup(world().banks, bank);
    // Only a loaded bank with data is examined; any other case gives an empty list.
    if (!b || b->state != api::LoadingState::Loaded || !b->data) return out;
    const SystemState* s = world().systems.get(b->system);
    if (!s) return out;
    // buses_by_guid holds buses from every loaded bank, so a bus declared only by another loaded
    // bank counts as known. Events that name no bus are never listed.
    for (const EventDef& event : b->data->events)
        if (event.bus && !s->buses_by_guid.contains(*event.bus))
            out.push_back(fmt::format("the event {} names the bus {}, which no loaded bank lists; it plays through "
                                      "the master bus",
                                      guid_text(event.id), guid_text(*event.bus)));
    return out;
}

}  // namespace kiln::fmod_audio::studio_standin
