#include "kiln/fmod_audio/vendor_runtime.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>

#include "kiln/fmod_audio/studio_standin/standin.hpp"

namespace kiln::fmod_audio {

namespace {

// Each entry point's exported name and its place in the table.
struct EntrySlot {
    // The symbol name handed to resolve_symbols.
    std::string_view name;
    // Byte offset of the pointer field within FmodApi; each field is written as exactly
    // sizeof(void*) bytes.
    std::size_t offset;
};

// The loader pairs the i-th resolved address with the i-th entry, so names are resolved in this
// order.
constexpr std::array<EntrySlot, api::kEntryPointCount> kSlots{{
    {api::fn::kSystemCreate, offsetof(api::FmodApi, studio_system_create)},
    {api::fn::kSystemInitialize, offsetof(api::FmodApi, studio_system_initialize)},
    {api::fn::kSystemUpdate, offsetof(api::FmodApi, studio_system_update)},
    {api::fn::kSystemLoadBankMemory, offsetof(api::FmodApi, studio_system_load_bank_memory)},
    {api::fn::kSystemGetEventById, offsetof(api::FmodApi, studio_system_get_event_by_id)},
    {api::fn::kSystemGetBus, offsetof(api::FmodApi, studio_system_get_bus)},
    {api::fn::kSystemSetParameterByName, offsetof(api::FmodApi, studio_system_set_parameter_by_name)},
    {api::fn::kSystemSetListenerAttributes, offsetof(api::FmodApi, studio_system_set_listener_attributes)},
    {api::fn::kBankGetEventCount, offsetof(api::FmodApi, studio_bank_get_event_count)},
    {api::fn::kBankGetEventList, offsetof(api::FmodApi, studio_bank_get_event_list)},
    {api::fn::kBankGetLoadingState, offsetof(api::FmodApi, studio_bank_get_loading_state)},
    {api::fn::kBankUnload, offsetof(api::FmodApi, studio_bank_unload)},
    {api::fn::kBusGetPaused, offsetof(api::FmodApi, studio_bus_get_paused)},
    {api::fn::kBusSetPaused, offsetof(api::FmodApi, studio_bus_set_paused)},
    {api::fn::kBusGetVolume, offsetof(api::FmodApi, studio_bus_get_volume)},
    {api::fn::kBusSetVolume, offsetof(api::FmodApi, studio_bus_set_volume)},
    {api::fn::kBusStopAllEvents, offsetof(api::FmodApi, studio_bus_stop_all_events)},
    {api::fn::kBusGetMute, offsetof(api::FmodApi, studio_bus_get_mute)},
    {api::fn::kBusSetMute, offsetof(api::FmodApi, studio_bus_set_mute)},
    {api::fn::kDescriptionCreateInstance, offsetof(api::FmodApi, studio_event_description_create_instance)},
    {api::fn::kDescriptionGetInstanceCount, offsetof(api::FmodApi, studio_event_description_get_instance_count)},
    {api::fn::kDescriptionGetId, offsetof(api::FmodApi, studio_event_description_get_id)},
    {api::fn::kDescriptionGetPath, offsetof(api::FmodApi, studio_event_description_get_path)},
    {api::fn::kInstanceStart, offsetof(api::FmodApi, studio_event_instance_start)},
    {api::fn::kInstanceRelease, offsetof(api::FmodApi, studio_event_instance_release)},
    {api::fn::kInstanceStop, offsetof(api::FmodApi, studio_event_instance_stop)},
    {api::fn::kInstanceGetPaused, offsetof(api::FmodApi, studio_event_instance_get_paused)},
    {api::fn::kInstanceSetPaused, offsetof(api::FmodApi, studio_event_instance_set_paused)},
    {api::fn::kInstanceGetVolume, offsetof(api::FmodApi, studio_event_instance_get_volume)},
    {api::fn::kInstanceSetVolume, offsetof(api::FmodApi, studio_event_instance_set_volume)},
    {api::fn::kInstanceGetPitch, offsetof(api::FmodApi, studio_event_instance_get_pitch)},
    {api::fn::kInstanceSetPitch, offsetof(api::FmodApi, studio_event_instance_set_pitch)},
    {api::fn::kInstanceGetProperty, offsetof(api::FmodApi, studio_event_instance_get_property)},
    {api::fn::kInstanceSetProperty, offsetof(api::FmodApi, studio_event_instance_set_property)},
    {api::fn::kInstanceGetTimelinePosition, offsetof(api::FmodApi, studio_event_instance_get_timeline_position)},
    {api::fn::kInstanceSetTimelinePosition, offsetof(api::FmodApi, studio_event_instance_set_timeline_position)},
    {api::fn::kInstanceIsVirtual, offsetof(api::FmodApi, studio_event_instance_is_virtual)},
    {api::fn::kInstanceGet3dAttributes, offsetof(api::FmodApi, studio_event_instance_get_3d_attributes)},
    {api::fn::kInstanceSet3dAttributes, offsetof(api::FmodApi, studio_event_instance_set_3d_attributes)},
    {api::fn::kInstanceGetPlaybackState, offsetof(api::FmodApi, studio_event_instance_get_playback_state)},
    {api::fn::kInstanceGetParameterByName, offsetof(api::FmodApi, studio_event_instance_get_parameter_by_name)},
    {api::fn::kInstanceSetParameterByName, offsetof(api::FmodApi, studio_event_instance_set_parameter_by_name)},
}};

// Every slot of the table is filled exactly once.
constexpr bool slots_cover_the_table() {
    std::array<bool, api::kEntryPointCount> seen{};
    for (const EntrySlot& slot : kSlots) {
        // An offset that is not a multiple of the pointer size would straddle two fields.
        if (slot.offset % sizeof(void*) != 0) return false;
        // With 8-byte pointers, offset 16 gives index 2.
        const std::size_t index = slot.offset / sizeof(void*);
        // An index past the end, or one already taken, means two entries share a field or one lies
        // outside the table.
        if (index >= seen.size() || seen[index]) return false;
        seen[index] = true;
    }
    // kSlots has exactly kEntryPointCount entries, so distinct in-range indexes must cover every
    // one.
    return true;
}
// Breaks the build if an entry is duplicated or misplaced.
static_assert(slots_cover_the_table());

// Tables of runtimes in use: handles point into them until the process ends.
const api::FmodApi* keep_table(const api::FmodApi& table) {
    // Guards concurrent opens from several threads.
    static std::mutex mutex;
    static std::deque<api::FmodApi> kept;
    std::lock_guard lock(mutex);
    // A deque's emplace_back never moves existing elements, so pointers returned earlier stay
    // valid. Each call adds a copy that is never removed.
    return &kept.emplace_back(table);
}

}  // namespace

std::vector<anvil::util::LibraryNames> vendor_library_names() {
    // Core first and Studio last: open_vendor_runtime takes the Studio library from back().
    return {{"libfmod.so.14", "libfmod.so"}, {"libfmodstudio.so.14", "libfmodstudio.so"}};
}

AudioRuntime AudioRuntime::stand_in() { return stand_in(studio_standin::api()); }

AudioRuntime AudioRuntime::stand_in(const api::FmodApi& table) {
    // Keeps only the address, so the caller's table must outlive the runtime.
    return AudioRuntime{&table, "the FMOD Studio stand-in", BankFormat::StandIn};
}

bool is_vendor_bank(const std::uint8_t* bytes, std::size_t size) {
    // Fewer than four bytes can never match. Only the RIFF tag is checked, so any RIFF file
    // passes.
    return size >= 4 && std::memcmp(bytes, "RIFF", 4) == 0;
}

anvil::Result<AudioRuntime, std::string> open_vendor_runtime(const anvil::util::LibraryPlaces& places) {
    auto opened = anvil::util::open_libraries(places, vendor_library_names());
    // The open failure is passed on as it is.
    if (!opened) return anvil::unexpected(std::move(opened).error());
    std::vector<std::string_view> names;
    names.reserve(kSlots.size());
    for (const EntrySlot& slot : kSlots) names.push_back(slot.name);
    // Copied now because the error message is built after the libraries are closed.
    const std::string studio_path = opened->paths.back();
    auto addresses = anvil::util::resolve_symbols(opened->handles.back(), names);
    if (!addresses) {
        // If any name is missing, both libraries are closed and no table is kept.
        anvil::util::close_libraries(*opened);
        return anvil::unexpected(studio_path + " lacks " + std::string(addresses.error()));
    }
    // Zero-filled, then every slot is overwritten, as the static_assert guarantees.
    api::FmodApi table{};
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        std::memcpy(reinterpret_cast<char*>(&table) + kSlots[i].offset, &(*addresses)[i], sizeof(void*));
    // The local table is copied into process-lifetime storage before its address is returned.
    return AudioRuntime{keep_table(table), "FMOD Studio (" + studio_path + ")", BankFormat::Vendor};
}

}  // namespace kiln::fmod_audio
