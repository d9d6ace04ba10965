#include "kiln/fmod_audio/studio_standin/state.hpp"

#include <algorithm>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "kiln/fmod_audio/log.hpp"

namespace kiln::fmod_audio::studio_standin {

namespace {

// This is the root of the bus tree. Its 5-character length is also the lower bound when paths are
// shortened.
constexpr std::string_view kMasterBusPath = "bus:/";
constexpr std::int64_t kNanosPerMilli = 1'000'000;

// An index that names no system is treated as fatal instead of being returned as null.
SystemState& system_of(GenerationalIndex system) {
    SystemState* s = world().systems.get(system);
    if (!s) anvil::fatal("audio stand-in: an object outlived its system");
    return *s;
}

// Only ASCII A-Z are lowered and other bytes are kept, matching the lowering in system_get_bus.
std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// A path below the master bus's, in lower case.
bool is_bus_path(std::string_view lowered) {
    // "bus:/sfx" passes, while "bus:/" itself and "vca:/x" do not.
    return lowered.size() > kMasterBusPath.size() && lowered.starts_with(kMasterBusPath);
}

// Recomputes every path-derived index of a system: the GUID -> path table from its loaded
// strings banks (a later bank's entry wins), the bus paths, and the bus tree.
void rebuild_paths(SystemState& s) {
    World& w = world();
    // Strings banks are read in load order, so for a GUID listed twice, the later bank's path
    // overwrites the earlier one.
    s.paths.clear();
    for (GenerationalIndex b : s.banks) {
        const BankState* bank = w.banks.get(b);
        if (bank->state != api::LoadingState::Loaded || bank->data->kind != BankData::Kind::Strings) continue;
        for (const auto& [guid, path] : bank->data->paths) s.paths.insert_or_assign(guid, path);
    }
    s.buses_by_path.clear();
    s.buses_by_path.emplace(std::string(kMasterBusPath), s.master_bus);
    for (const auto& [guid, index] : s.buses_by_guid) {
        BusState& bus = *w.buses.get(index);
        // Paths are cleared first, so a bus whose path no loaded strings bank lists any longer
        // loses it.
        bus.path.clear();
        auto it = s.paths.find(guid);
        if (it == s.paths.end()) continue;
        std::string lowered = ascii_lowered(it->second);
        if (!is_bus_path(lowered)) continue;
        // The bus keeps the path in its original case, while the index key is lowered.
        bus.path = it->second;
        s.buses_by_path.emplace(std::move(lowered), index);
    }
    // A bus's parent is the nearest bus whose path is a "/"-bounded prefix of its own.
    for (const auto& [guid, index] : s.buses_by_guid) {
        BusState& bus = *w.buses.get(index);
        // For example, "bus:/sfx/ui/click" tries "bus:/sfx/ui", then "bus:/sfx"; if neither is
        // found, shortening reaches "bus:", which is under 5 characters, so the master bus stays
        // the parent. A bus with no path skips the loop.
        bus.parent = s.master_bus;
        std::string lowered = ascii_lowered(bus.path);
        while (is_bus_path(lowered)) {
            lowered.erase(lowered.rfind('/'));
            if (lowered.size() < kMasterBusPath.size()) break;
            // Matching the bus itself is excluded, so a bus never becomes its own parent.
            if (auto found = s.buses_by_path.find(lowered); found != s.buses_by_path.end() && found->second != index) {
                bus.parent = found->second;
                break;
            }
        }
    }
}

void advance_instance(InstanceState& instance, std::int64_t elapsed_ns) {
    switch (instance.state) {
        // The update that turns Starting into Playing does not move the timeline.
        case api::PlaybackState::Starting: instance.state = api::PlaybackState::Playing; break;
        case api::PlaybackState::Playing: {
            const std::int64_t length_ns = std::int64_t{instance.def->length_ms} * kNanosPerMilli;
            // The addition saturates at the int64 maximum instead of overflowing.
            instance.position_ns = elapsed_ns > std::numeric_limits<std::int64_t>::max() - instance.position_ns
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : instance.position_ns + elapsed_ns;
            if (!instance.def->looping) {
                // For example, with a length of 1000 ms, a position of 900 ms and 200 ms elapsed,
                // the position reaches 1100 ms, so it is set to exactly 1000 ms and the instance
                // stops. A looping event instead wraps to 100 ms.
                if (instance.position_ns >= length_ns) {
                    instance.position_ns = length_ns;
                    instance.state = api::PlaybackState::Stopped;
                }
            } else if (length_ns > 0) {
                instance.position_ns %= length_ns;
            }
            break;
        }
        case api::PlaybackState::Stopping: instance.state = api::PlaybackState::Stopped; break;
        case api::PlaybackState::Sustaining:
        case api::PlaybackState::Stopped: break;
    }
}

// This is the default clock; the context is ignored.
std::int64_t steady_now(const void*) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

World& world() {
    // The world is created on first use and shared by every system in the process.
    static World instance;
    return instance;
}

void init_system(GenerationalIndex system) {
    World& w = world();
    BusState master;
    master.system = system;
    master.master = true;
    master.path = std::string(kMasterBusPath);
    const GenerationalIndex bus = w.buses.insert(std::move(master));
    SystemState& s = system_of(system);
    s.master_bus = bus;
    // A clock set before initialisation is kept.
    if (!s.clock) s.clock = &steady_now;
    // This puts "bus:/" into the path index for the new master bus.
    rebuild_paths(s);
}

api::ResultCode publish_bank(GenerationalIndex bank_index) {
    World& w = world();
    BankState& bank = *w.banks.get(bank_index);
    SystemState& s = system_of(bank.system);
    const BankData& data = *bank.data;
    // Every event GUID is checked before anything changes, so a conflict leaves the system
    // untouched.
    for (const EventDef& event : data.events)
        if (s.descriptions_by_guid.contains(event.id)) return api::code::kAlreadyLoaded;

    for (const api::Guid& guid : data.buses) {
        if (auto it = s.buses_by_guid.find(guid); it != s.buses_by_guid.end()) {
            // An already known bus only gains a declaration, which unload_bank later takes away.
            ++w.buses.get(it->second)->declarations;
            continue;
        }
        BusState bus;
        bus.system = bank.system;
        bus.guid = guid;
        bus.declarations = 1;
        s.buses_by_guid.emplace(guid, w.buses.insert(std::move(bus)));
    }
    for (const EventDef& event : data.events) {
        const GenerationalIndex d = w.descriptions.insert(
                DescriptionState{bank.system, bank_index, &event, 0, static_cast<std::uint32_t>(event.parameters.size())});
        s.descriptions_by_guid.add(event.id, d);
        w.banks.get(bank_index)->descriptions.push_back(d);
    }
    for (const ParameterDef& def : data.parameters) {
        auto it = std::find_if(s.globals.begin(), s.globals.end(),
                               [&](const GlobalParameter& g) { return same_parameter_name(g.def.name, def.name); });
        // A later bank only adds a declaration; the first bank's definition and default value are
        // the ones kept.
        if (it != s.globals.end()) ++it->declarations;
        else s.globals.push_back(GlobalParameter{def, def.default_value, 1});
    }
    // Loaded must be set before rebuild_paths, which reads only loaded strings banks.
    w.banks.get(bank_index)->state = api::LoadingState::Loaded;
    rebuild_paths(s);
    return api::code::kOk;
}

void unload_bank(GenerationalIndex bank_index) {
    World& w = world();
    BankState* bank = w.banks.get(bank_index);
    SystemState& s = system_of(bank->system);
    // Only a loaded bank registered anything, so a bank still loading or one that failed is simply
    // removed.
    if (bank->state == api::LoadingState::Loaded) {
        const BankData& data = *bank->data;
        for (GenerationalIndex d : bank->descriptions) {
            // Destroying swaps instances within the list, so walk it from the end.
            for (std::size_t i = s.instances.size(); i-- > 0;)
                if (i < s.instances.size() && w.instances.get(s.instances[i])->description == d)
                    destroy_instance(s.instances[i]);
            s.descriptions_by_guid.remove(w.descriptions.get(d)->def->id);
            w.descriptions.remove(d);
        }
        for (const api::Guid& guid : data.buses) {
            auto it = s.buses_by_guid.find(guid);
            BusState* bus = w.buses.get(it->second);
            // A bus is removed only when its last declaring bank is unloaded. Events routed to a
            // removed bus then play through the master bus.
            if (--bus->declarations == 0) {
                w.buses.remove(it->second);
                s.buses_by_guid.erase(it);
            }
        }
        for (const ParameterDef& def : data.parameters) {
            auto it = std::find_if(s.globals.begin(), s.globals.end(),
                                   [&](const GlobalParameter& g) { return same_parameter_name(g.def.name, def.name); });
            if (it != s.globals.end() && --it->declarations == 0) s.globals.erase(it);
        }
    }
    s.banks.erase(std::find(s.banks.begin(), s.banks.end(), bank_index));
    w.banks.remove(bank_index);
    // Rebuilding drops the paths of an unloaded strings bank and reparents buses whose ancestor
    // was removed.
    rebuild_paths(s);
}

GenerationalIndex instance_bus(const SystemState& system, const InstanceState& instance) {
    // An event with no bus, or whose bus is not registered, plays through the master bus.
    if (instance.def->bus) {
        if (auto it = system.buses_by_guid.find(*instance.def->bus); it != system.buses_by_guid.end())
            return it->second;
    }
    return system.master_bus;
}

bool bus_is_within(GenerationalIndex bus, GenerationalIndex ancestor) {
    World& w = world();
    // The chain includes the bus itself and stops at a bus with no parent or at an index that
    // names nothing.
    for (std::optional<GenerationalIndex> at = bus; at;) {
        if (*at == ancestor) return true;
        const BusState* b = w.buses.get(*at);
        at = b ? b->parent : std::nullopt;
    }
    return false;
}

// For example, a bus at 0.5 under one at 0.8 and the master at 1 gives 0.4. One muted bus anywhere
// on the chain gives 0.
float bus_final_volume(GenerationalIndex bus) {
    World& w = world();
    float volume = 1.0f;
    for (std::optional<GenerationalIndex> at = bus; at;) {
        const BusState* b = w.buses.get(*at);
        if (!b) break;
        if (b->mute) return 0.0f;
        volume *= b->volume;
        at = b->parent;
    }
    return volume;
}

void stop_instance(InstanceState& instance, api::StopMode mode) {
    if (mode == api::StopMode::Immediate) {
        instance.state = api::PlaybackState::Stopped;
        return;
    }
    // A fading stop sends any state but Stopped to Stopping, including Starting, and the next
    // update makes it Stopped.
    if (instance.state != api::PlaybackState::Stopped) instance.state = api::PlaybackState::Stopping;
}

void destroy_instance(GenerationalIndex index) {
    World& w = world();
    InstanceState* instance = w.instances.get(index);
    SystemState& s = system_of(instance->system);
    const std::uint32_t slot = instance->list_index;
    // This is a swap-removal: the last entry fills the freed slot and its list_index is updated to
    // match. When the destroyed instance is itself the last, the same steps leave the list
    // consistent.
    const GenerationalIndex last = s.instances.back();
    s.instances[slot] = last;
    w.instances.get(last)->list_index = slot;
    s.instances.pop_back();
    // The description may already be gone, for example during unload_bank, so the count is
    // decremented only if it still exists.
    if (DescriptionState* d = w.descriptions.get(instance->description)) --d->instance_count;
    // Only a vector that ever allocated is kept for reuse by description_create_instance.
    if (instance->parameters.capacity() != 0) s.spare_parameters.push_back(std::move(instance->parameters));
    w.instances.remove(index);
}

void update_system(GenerationalIndex system_index) {
    World& w = world();
    SystemState& s = system_of(system_index);
    const std::int64_t now = s.clock(s.clock_context);
    // The first update, or a clock that has not moved forward, gives 0 elapsed. For example, a
    // last reading of 1.0e9 and a clock at 1.5e9 give 5e8 ns.
    const std::int64_t elapsed = s.last_update_ns && now > *s.last_update_ns ? now - *s.last_update_ns : 0;
    s.last_update_ns = now;

    // Banks loaded without blocking finish now.
    for (std::size_t i = 0; i < s.banks.size(); ++i) {
        BankState& bank = *w.banks.get(s.banks[i]);
        if (bank.state != api::LoadingState::Loading) continue;
        if (!bank.data) {
            bank.state = api::LoadingState::Error;
        } else if (publish_bank(s.banks[i]) != api::code::kOk) {
            fmod_audio_log().error("audio bank: an event of a bank loaded in the background is loaded already");
            // Because publish_bank checks for conflicts before changing anything, a bank marked
            // Error here has registered nothing.
            w.banks.get(s.banks[i])->state = api::LoadingState::Error;
        }
    }

    // Which buses are paused, directly or through an ancestor.
    auto effective_paused = [&](GenerationalIndex bus) {
        for (std::optional<GenerationalIndex> at = bus; at;) {
            const BusState* b = w.buses.get(*at);
            if (!b) break;
            if (b->paused) return true;
            at = b->parent;
        }
        return false;
    };
    // The master bus has no ancestor, so its own flag is all that decides its pausing.
    w.buses.get(s.master_bus)->effective_paused = w.buses.get(s.master_bus)->paused;
    for (const auto& [guid, index] : s.buses_by_guid) w.buses.get(index)->effective_paused = effective_paused(index);

    // The destroy test runs before the advance, so an instance that stops during this update is
    // destroyed at the next one. i is not advanced after a destroy, because the last instance now
    // fills slot i.
    for (std::size_t i = 0; i < s.instances.size();) {
        const GenerationalIndex index = s.instances[i];
        InstanceState& instance = *w.instances.get(index);
        if (instance.released && instance.state == api::PlaybackState::Stopped) {
            destroy_instance(index);  // the last instance moves into position i
            continue;
        }
        // A paused instance, or one on a paused bus, is not advanced at all: its timeline, its
        // Starting and its Stopping all wait.
        if (!instance.paused && !w.buses.get(instance_bus(s, instance))->effective_paused)
            advance_instance(instance, elapsed);
        ++i;
    }
}

}  // namespace kiln::fmod_audio::studio_standin
