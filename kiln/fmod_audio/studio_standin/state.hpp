#pragma once
// The stand-in's objects and the operations on them that more than one entry point needs.
//
// Every object lives in a process-wide generational arena of its kind, and a handle is its
// arena index (generation × 2^32 + slot) disguised as an opaque pointer, so stale handles are
// recognised and never dereferenced. Each object names the system it belongs to.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "anvil/util/flat_table.hpp"
#include "anvil/util/generational_arena.hpp"
#include "kiln/fmod_audio/fmod_api.hpp"
#include "kiln/fmod_audio/guid.hpp"
#include "kiln/fmod_audio/studio_standin/bank_format.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"

namespace kiln::fmod_audio::studio_standin {

using anvil::util::GenerationalIndex;

struct BankState {
    GenerationalIndex system;
    api::LoadingState state = api::LoadingState::Loading;
    // The contents, once read; stable in memory while the bank lives (descriptions point into it).
    std::unique_ptr<BankData> data;
    // Why the reader refused the data ("line 3, column 1: ..."), when it did.
    std::string refused_because;
    std::vector<GenerationalIndex> descriptions;  // while loaded
};

struct BusState {
    GenerationalIndex system;
    api::Guid guid;
    bool master = false;
    std::uint32_t declarations = 0;  // loaded banks that list the bus
    std::string path;                // from a strings bank; "bus:/" for the master bus
    std::optional<GenerationalIndex> parent;
    float volume = 1.0f;
    bool paused = false;
    bool mute = false;
    bool effective_paused = false;  // this bus or an ancestor paused, as of the last update
};

struct DescriptionState {
    GenerationalIndex system;
    GenerationalIndex bank;
    const EventDef* def = nullptr;
    std::int32_t instance_count = 0;
    std::uint32_t parameter_count = 0;  // def->parameters.size(), so creating needs no look at def
};

struct InstanceState {
    GenerationalIndex system;
    GenerationalIndex description;
    const EventDef* def = nullptr;
    std::uint32_t list_index = 0;  // position in the system's instance list
    api::PlaybackState state = api::PlaybackState::Stopped;
    std::int64_t position_ns = 0;
    bool seek_pending = false;  // a position set while not running: the next start keeps it
    bool paused = false;
    bool released = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    std::array<float, api::kEventPropertyCount> properties;
    api::Attributes3d attributes;
    std::vector<float> parameters;  // by the event's parameter order
};

struct GlobalParameter {
    ParameterDef def;
    float value = 0.0f;
    std::uint32_t declarations = 0;
};

// Event descriptions by GUID, in a flat table whose slots hold the GUID itself, so a look-up
// reads one or two adjacent slots.
class DescriptionTable {
public:
    const GenerationalIndex* find(const api::Guid& guid) const {
        const Slot* slot = table_.find(GuidHash{}(guid), [&guid](const Slot& s) { return s.guid == guid; });
        return slot ? &slot->description : nullptr;
    }
    bool contains(const api::Guid& guid) const { return find(guid) != nullptr; }
    // Adds `guid`; a GUID the table holds already keeps its description.
    void add(const api::Guid& guid, GenerationalIndex description) {
        if (!contains(guid)) table_.insert(GuidHash{}(guid), Slot{guid, description, true});
    }
    // Removes `guid` when present.
    void remove(const api::Guid& guid) {
        table_.erase(GuidHash{}(guid), [&guid](const Slot& s) { return s.guid == guid; });
    }
    std::size_t size() const { return table_.size(); }

private:
    struct Slot {
        api::Guid guid{};
        GenerationalIndex description;
        bool used = false;
    };
    struct SlotPolicy {
        static bool empty(const Slot& slot) { return !slot.used; }
        static std::size_t hash(const Slot& slot) { return GuidHash{}(slot.guid); }
    };
    anvil::util::FlatTable<Slot, SlotPolicy> table_;
};

struct SystemState {
    bool initialized = false;
    InitRecord init;
    ClockFn clock = nullptr;
    const void* clock_context = nullptr;
    std::optional<std::int64_t> last_update_ns;
    std::optional<api::Attributes3d> listener;
    GenerationalIndex master_bus;
    std::vector<GenerationalIndex> banks;  // in load order
    std::vector<GenerationalIndex> instances;
    DescriptionTable descriptions_by_guid;
    std::unordered_map<api::Guid, GenerationalIndex, GuidHash> buses_by_guid;
    std::unordered_map<std::string, GenerationalIndex> buses_by_path;  // paths with ASCII letters lowered
    std::unordered_map<api::Guid, std::string, GuidHash> paths;        // from the loaded strings banks
    std::vector<GlobalParameter> globals;
    // Parameter lists of destroyed instances, kept for new ones so that playing allocates nothing
    // once warm.
    std::vector<std::vector<float>> spare_parameters;
};

struct World {
    anvil::util::GenerationalArena<SystemState> systems;
    anvil::util::GenerationalArena<BankState> banks;
    anvil::util::GenerationalArena<BusState> buses;
    anvil::util::GenerationalArena<DescriptionState> descriptions;
    anvil::util::GenerationalArena<InstanceState> instances;
};

World& world();

// Handles <-> arena indices.
template <class Raw>
Raw* to_handle(GenerationalIndex index) {
    return reinterpret_cast<Raw*>(static_cast<std::uintptr_t>(index.to_bits()));
}
inline std::optional<GenerationalIndex> from_handle(const void* handle) {
    return GenerationalIndex::from_bits(reinterpret_cast<std::uintptr_t>(handle));
}

// Creates the system's master bus.
void init_system(GenerationalIndex system);

// Makes a read bank's contents live in its system; code 70 when one of its events is live
// already (nothing changes then).
api::ResultCode publish_bank(GenerationalIndex bank);
// Removes a bank and everything of it: its descriptions, their instances, its buses and
// parameters when no other bank lists them, its paths.
void unload_bank(GenerationalIndex bank);

// The bus an instance plays through: its event's bus when live, else the master bus.
GenerationalIndex instance_bus(const SystemState& system, const InstanceState& instance);
// Whether `bus` is `ancestor` or lies below it.
bool bus_is_within(GenerationalIndex bus, GenerationalIndex ancestor);
// A bus's volume times its ancestors'; 0 when it or an ancestor is muted.
float bus_final_volume(GenerationalIndex bus);

// Stops an instance: a fading stop leaves a running instance stopping, an immediate one stops it.
void stop_instance(InstanceState& instance, api::StopMode mode);
void destroy_instance(GenerationalIndex instance);

// One update of a system: time passes, pending banks finish, instances move on.
void update_system(GenerationalIndex system);

}  // namespace kiln::fmod_audio::studio_standin
