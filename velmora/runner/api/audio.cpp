/*
 * Backs the script `audio` module (the tango builtins) on the engine's audio backend. `tango_play`
 * creates, places, tunes, starts and releases an event instance, then stores it in the World's
 * `audio_instances` arena and returns the index bits as the script's id. The stop builtins take
 * the instance back out of the arena by those bits. The status and position builtins read it in
 * place. Bus, listener, global-parameter and pause builtins act on the engine directly. The
 * `ArgReader` specialisations convert script arguments to the module's own argument types, and
 * backend failures become `TangoErr` values tagged "FmodError".
 */
#include "velmora/runner/api/audio.hpp"

#include <memory>
#include <string>
#include <utility>

#include "anvil/util/generational_arena.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/vm/conversion.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/interfaces/audio.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::host {

using runner::api::audio::LiveId;
using runner::api::audio::OptionalF32;
using runner::api::audio::StopId;
using runner::api::audio::TangoBus;

Result<OptionalF32, vm::TypeError> ArgReader<OptionalF32>::read(ArgCursor& args) {
    // An undefined value becomes an empty `OptionalF32`, so pitch and position can be omitted. A
    // defined value must convert to `float`, and its conversion error is passed on.
    const vm::Value v = args.next_or_undefined();
    if (v.is_undefined()) return OptionalF32{};
    auto f = vm::from_value_f32(v);
    if (!f) return unexpected(std::move(f).error());
    return OptionalF32{*f};
}

Result<StopId, vm::TypeError> ArgReader<StopId>::read(ArgCursor& args) {
    // The bits are not validated here: an id that names nothing is found out later, in
    // `take_instance`.
    auto bits = vm::from_value_u64(args.next_or_undefined());
    if (!bits) return unexpected(std::move(bits).error());
    return StopId{*bits};
}

Result<TangoBus, vm::TypeError> ArgReader<TangoBus>::read(ArgCursor& args) {
    auto n = vm::from_value_usize(args.next_or_undefined());
    if (!n) return unexpected(std::move(n).error());
    // The range check comes before the cast, so no `TangoBus` outside the enum's values is made
    // from script input.
    if (*n >= runner::api::audio::kTangoBusCount)
        return unexpected(vm::TypeError{"a TangoBus value", "a number outside the TangoBus range"});
    return static_cast<TangoBus>(*n);
}

}  // namespace velmora::host

namespace velmora::runner::api::audio {

namespace kle = kiln::kle;
using anvil::util::GenerationalIndex;
using Instance = std::unique_ptr<kle::AudioEventInstance>;

std::string_view tango_bus_path(TangoBus bus) {
    switch (bus) {
        case TangoBus::Music: return "bus:/Music";
        case TangoBus::Ambience: return "bus:/AmbienceAndEnvironment";
        case TangoBus::SoundEffects: return "bus:/SoundEffects";
    }
    // This is reached only for a value outside the listed enumerators.
    return "bus:/";
}

namespace {

spdlog::logger& audio_log() { return anvil::named_logger("velmora::runner::api::audio"); }

TangoErr fmod_error(std::string_view phrase, const anvil::util::ErrorReport& e) {
    // The message is the phrase followed by the backend's own message, for example "failed to
    // pause all: " plus the error text.
    std::string text;
    text.reserve(phrase.size() + e.message().size());
    text += phrase;
    text += e.message();
    return TangoErr(tag<"FmodError">, std::move(text));
}

// Creates, places, tunes, starts and releases one instance (a released instance lives on until
// it has stopped).
kle::BackendResult<Instance> start_instance(kle::AudioEngine& audio, std::string_view path, OptionalF32 x,
                                            OptionalF32 y, OptionalF32 pitch) {
    auto made = audio.create_event_instance(path);
    if (!made) return made;
    Instance instance = std::move(*made);
    // A position is applied only when both coordinates are present; the remaining two fields are
    // zero.
    if (x.value && y.value) {
        if (auto r = instance->set_3d_attributes({*x.value, *y.value, 0.0f, 0.0f}); !r)
            return anvil::unexpected(std::move(r).error());
    }
    if (pitch.value) {
        if (auto r = instance->set_pitch(*pitch.value); !r) return anvil::unexpected(std::move(r).error());
    }
    // Each step returns at its first failure; the created instance is then dropped instead of
    // stored.
    if (auto r = instance->start(); !r) return anvil::unexpected(std::move(r).error());
    if (auto r = instance->release(); !r) return anvil::unexpected(std::move(r).error());
    return instance;
}

Result<uint64_t, TangoErr> tango_play(vm::Context& cx, vm::String* path, OptionalF32 x, OptionalF32 y,
                                      OptionalF32 pitch) {
    // Exactly one of x and y fails as "InvalidPos"; both present or both absent are accepted.
    if (x.value.has_value() != y.value.has_value()) return unexpected(TangoErr(tag<"InvalidPos">));
    Instance instance;
    {
        auto engine = borrow<kle::Engine>(cx);
        auto started = start_instance(*engine->audio_engine, path->view(), x, y, pitch);
        if (!started) return unexpected(fmod_error("failed to create event_instance: ", started.error()));
        instance = std::move(*started);
    }
    auto world = borrow_mut<world::World>(cx);
    // The returned bits are what `StopId` and `GenerationalIndex::from_bits` decode later.
    return world->stores->audio_instances.insert(std::move(instance)).to_bits();
}

bool tango_name_exists(vm::Context& cx, vm::String* path) {
    return borrow<kle::Engine>(cx)->audio_engine->event_exists(path->view());
}

Result<vm::String*, TangoAssetDoesNotExist> audio_asset_assert_exists(vm::Context& cx, vm::String* path) {
    if (!borrow<kle::Engine>(cx)->audio_engine->event_exists(path->view()))
        return unexpected(TangoAssetDoesNotExist(std::string(path->view())));
    return path;
}

// Takes the entry out (the id is stale afterwards); none for an id that names nothing.
std::optional<Instance> take_instance(vm::Context& cx, StopId id) {
    // Bits that do not decode to an index give no instance, so the stop builtins do nothing for
    // them.
    const auto index = GenerationalIndex::from_bits(id.bits);
    if (!index) return std::nullopt;
    // Removing the entry makes later calls with the same id find nothing.
    return borrow_mut<world::World>(cx)->stores->audio_instances.remove(*index);
}

// A failed stop (an instance the backend already destroyed after it ended) is no one's concern.
void tango_request_stop(vm::Context& cx, StopId id) {
    if (auto instance = take_instance(cx, id)) (void)(*instance)->stop();
}

void tango_force_stop(vm::Context& cx, StopId id) {
    // `stop_now` is the forced counterpart of `stop` above, and its result is also ignored.
    if (auto instance = take_instance(cx, id)) (void)(*instance)->stop_now();
}

int64_t tango_event_instance_status(vm::Context& cx, LiveId id) {
    // An unknown id and a failed state query both report `Stopped`, so a script sees a removed or
    // missing instance as stopped.
    constexpr auto kStopped = int64_t(kle::PlaybackState::Stopped);
    auto world = borrow_mut<world::World>(cx);
    const Instance* instance = world->stores->audio_instances.get(id);
    if (!instance) return kStopped;
    auto state = (*instance)->playback_state();
    return state ? int64_t(*state) : kStopped;
}

void tango_update_instance_position(vm::Context& cx, LiveId id, Xy<float> at) {
    auto world = borrow_mut<world::World>(cx);
    const Instance* instance = world->stores->audio_instances.get(id);
    if (!instance) return;
    // A backend failure is only logged; the builtin itself never fails.
    if (auto r = (*instance)->set_3d_attributes({at.x, at.y, 0.0f, 0.0f}); !r)
        audio_log().error("tango error: {}", r.error().message());
}

Result<void, TangoErr> tango_listener_position(vm::Context& cx, Xy<float> at) {
    auto engine = borrow_mut<kle::Engine>(cx);
    if (auto r = engine->audio_engine->set_listener_position(at.x, at.y); !r)
        return unexpected(fmod_error("failed set tango_listener_position: ", r.error()));
    return {};
}

Result<void, TangoErr> tango_set_bus_volume(vm::Context& cx, TangoBus bus, float volume) {
    auto engine = borrow<kle::Engine>(cx);
    // The bus is looked up by the path `tango_bus_path` gives for the enumerator.
    auto found = engine->audio_engine->bus(tango_bus_path(bus));
    if (!found) return unexpected(fmod_error("error getting a bus: ", found.error()));
    if (auto r = (*found)->set_volume(volume); !r) return unexpected(fmod_error("error getting a bus: ", r.error()));
    return {};
}

Result<void, TangoErr> tango_set_global_parameter(vm::Context& cx, vm::String* name, float value) {
    auto engine = borrow_mut<kle::Engine>(cx);
    if (auto r = engine->audio_engine->set_global_parameter(name->view(), value); !r)
        return unexpected(fmod_error("failed to set global parameter: ", r.error()));
    return {};
}

Result<void, TangoErr> tango_pause_all(vm::Context& cx, bool paused) {
    auto engine = borrow_mut<kle::Engine>(cx);
    // Pausing is done on the master bus, so one call covers everything that plays under it.
    auto master = engine->audio_engine->master_bus();
    if (!master) return unexpected(fmod_error("failed to pause all: ", master.error()));
    if (auto r = (*master)->set_paused(paused); !r) return unexpected(fmod_error("failed to pause all: ", r.error()));
    return {};
}

// Registration order of the module's builtins.
constexpr BuiltinRow kAudioBuiltins[] = {
    VELMORA_API_BUILTIN(audio, tango_play),
    VELMORA_API_BUILTIN(audio, tango_request_stop),
    VELMORA_API_BUILTIN(audio, tango_force_stop),
    VELMORA_API_BUILTIN(audio, tango_event_instance_status),
    VELMORA_API_BUILTIN(audio, tango_update_instance_position),
    VELMORA_API_BUILTIN(audio, tango_set_bus_volume),
    VELMORA_API_BUILTIN(audio, tango_name_exists),
    VELMORA_API_BUILTIN(audio, tango_listener_position),
    VELMORA_API_BUILTIN(audio, tango_pause_all),
    VELMORA_API_BUILTIN(audio, tango_set_global_parameter),
    VELMORA_API_BUILTIN(audio, audio_asset_assert_exists),
};

}  // namespace

std::span<const BuiltinRow> audio_builtins() { return kAudioBuiltins; }

}  // namespace velmora::runner::api::audio
