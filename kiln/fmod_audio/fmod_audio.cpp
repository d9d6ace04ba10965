/*
 * Puts the engine's audio interfaces on top of the FMOD binding. The helpers at the top turn
 * binding results into engine results. FmodBus and FmodEventInstance pass each call to the handle
 * they hold. FmodAudio owns the studio system, the banks recorded by id, and the event index. A
 * bank's bytes are checked against the runtime's format, loaded, and then indexed, either at once
 * or, for background loads, in finish_loading_banks. Event paths then resolve through the index to
 * a GUID and a description that is asked of the system once and cached. Event instance wrappers
 * reuse freed memory through a per-thread list.
 */
#include "kiln/fmod_audio/fmod_audio.hpp"

#include <chrono>
#include <limits>
#include <type_traits>
#include <thread>

#include <fmt/format.h>

#include "anvil/util/debug_text.hpp"
#include "anvil/util/env_flag.hpp"
#include "kiln/fmod_audio/log.hpp"
#include "kiln/fmod_audio/studio_standin/standin.hpp"

namespace kiln::fmod_audio {

namespace {

// Only paths with this prefix are indexed, and each one is indexed twice: in full, and with the
// prefix stripped.
constexpr std::string_view kEventPrefix = "event:/";

// Copies nothing on success. The void case gives an empty success; otherwise the value is moved
// out. An error keeps only its display text.
template <class T>
kle::BackendResult<T> reported(FmodResult<T> result) {
    if (!result) return anvil::unexpected(to_report(result.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

// One half of a (value, final value) answer.
kle::BackendResult<float> set_half(const FmodResult<ValuePair>& pair) {
    if (!pair) return anvil::unexpected(to_report(pair.error()));
    return pair->value;
}
// Same as set_half but takes final_value. A getter pair such as volume and final_volume share one
// binding call and each keep one half, so reading both costs two calls.
kle::BackendResult<float> final_half(const FmodResult<ValuePair>& pair) {
    if (!pair) return anvil::unexpected(to_report(pair.error()));
    return pair->final_value;
}

}  // namespace

// Only the text survives, so code that must test an error's kind or code does it before calling
// this, as with_description does.
anvil::util::ErrorReport to_report(const FmodError& error) { return anvil::util::ErrorReport(error.display()); }

// Worked example: x=3, y=4, vx=1, vy=0 gives position (3, 4, 0) and velocity (1, 0, 0).
// get_3d_attributes drops z and the two orientation vectors on the way back.
api::Attributes3d attributes_3d(kle::Attributes2d a) {
    api::Attributes3d out;
    out.position = {a.x, a.y, 0.0f};
    out.velocity = {a.vx, a.vy, 0.0f};
    out.forward = {0.0f, 1.0f, 0.0f};
    out.up = {0.0f, 0.0f, 1.0f};
    return out;
}

// --- FmodBus -------------------------------------------------------------------------------------

kle::TypeIdentity FmodBus::type_id() const { return kle::type_identity_of<FmodBus>(); }
// Each bus method is a single binding call passed through reported.
kle::BackendResult<void> FmodBus::set_paused(bool paused) { return reported(bus_.set_paused(paused)); }
kle::BackendResult<bool> FmodBus::paused() const { return reported(bus_.get_paused()); }
kle::BackendResult<void> FmodBus::set_volume(float volume) { return reported(bus_.set_volume(volume)); }

kle::BackendResult<float> FmodBus::volume() const { return set_half(bus_.get_volume()); }

kle::BackendResult<float> FmodBus::final_volume() const { return final_half(bus_.get_volume()); }

kle::BackendResult<void> FmodBus::set_mute(bool mute) { return reported(bus_.set_mute(mute)); }
kle::BackendResult<bool> FmodBus::mute() const { return reported(bus_.get_mute()); }
kle::BackendResult<void> FmodBus::stop_all_events() {
    // The fade-out form lets events end as authored; stop_all_events_now below uses Immediate
    // instead.
    return reported(bus_.stop_all_events(api::StopMode::AllowFadeOut));
}
kle::BackendResult<void> FmodBus::stop_all_events_now() {
    return reported(bus_.stop_all_events(api::StopMode::Immediate));
}

// --- FmodEventInstance ---------------------------------------------------------------------------

namespace {

// Freed instance boxes of this thread, linked through their first bytes. They go back to the
// allocator when the thread ends; a box freed after that goes straight back.
struct FreeBox {
    // This overlays the first bytes of a freed FmodEventInstance box. The object is already
    // destroyed, and operator delete pools only boxes of exactly that size, which holds a vtable
    // pointer and so has room for the link.
    FreeBox* next;
};
// Head of this thread's list. A box freed on some thread joins that thread's list, whichever
// thread allocated it.
thread_local FreeBox* free_boxes = nullptr;
// Once set, operator delete stops pooling and frees boxes at once, so nothing pushed after
// teardown is left unreleased.
thread_local bool box_list_closed = false;
struct BoxListCloser {
    // Never read; the write in operator new is what matters.
    bool armed = false;
    // Closes the list first so boxes deleted during or after this destructor bypass it. It then
    // frees every pooled box.
    ~BoxListCloser() {
        box_list_closed = true;
        while (FreeBox* box = free_boxes) {
            free_boxes = box->next;
            ::operator delete(box);
        }
    }
};
thread_local BoxListCloser box_list_closer;

}  // namespace

void* FmodEventInstance::operator new(std::size_t size) {
    // Pops the most recently freed box. Only an exact size match is reused, matching the check in
    // operator delete.
    if (FreeBox* box = free_boxes; box && size == sizeof(FmodEventInstance)) {
        free_boxes = box->next;
        return box;
    }
    box_list_closer.armed = true;  // registers the list's release at thread end
    // An empty list, or any other size, falls through to the global allocator.
    return ::operator new(size);
}

void FmodEventInstance::operator delete(void* box, std::size_t size) noexcept {
    // After the closer has run, or for an unexpected size, the box goes straight back to the
    // global allocator.
    if (box_list_closed || size != sizeof(FmodEventInstance)) {
        ::operator delete(box);
        return;
    }
    auto* freed = static_cast<FreeBox*>(box);
    // Pushes onto the head; the next operator new on this thread takes this box first.
    freed->next = free_boxes;
    free_boxes = freed;
}


kle::TypeIdentity FmodEventInstance::type_id() const { return kle::type_identity_of<FmodEventInstance>(); }
// The instance methods each forward one call to the held handle and convert the result.
kle::BackendResult<void> FmodEventInstance::start() { return reported(instance_.start()); }
kle::BackendResult<void> FmodEventInstance::release() { return reported(instance_.release()); }
kle::BackendResult<void> FmodEventInstance::set_pitch(float pitch) { return reported(instance_.set_pitch(pitch)); }

// Both pitch getters read the same pair from get_pitch, as the volume getters below do.
kle::BackendResult<float> FmodEventInstance::pitch() const { return set_half(instance_.get_pitch()); }

kle::BackendResult<float> FmodEventInstance::final_pitch() const { return final_half(instance_.get_pitch()); }

// The index is passed on unchecked; the binding decides what is valid.
kle::BackendResult<void> FmodEventInstance::set_property(std::uint8_t index, float value) {
    return reported(instance_.set_property(index, value));
}
kle::BackendResult<float> FmodEventInstance::property(std::uint8_t index) const {
    return reported(instance_.get_property(index));
}
kle::BackendResult<void> FmodEventInstance::set_timeline_position(std::int32_t milliseconds) {
    return reported(instance_.set_timeline_position(milliseconds));
}
kle::BackendResult<std::int32_t> FmodEventInstance::timeline_position() const {
    return reported(instance_.get_timeline_position());
}
kle::BackendResult<void> FmodEventInstance::set_volume(float volume) { return reported(instance_.set_volume(volume)); }

kle::BackendResult<float> FmodEventInstance::volume() const { return set_half(instance_.get_volume()); }

kle::BackendResult<float> FmodEventInstance::final_volume() const { return final_half(instance_.get_volume()); }

kle::BackendResult<bool> FmodEventInstance::is_virtual() const { return reported(instance_.is_virtual()); }

kle::BackendResult<void> FmodEventInstance::set_3d_attributes(kle::Attributes2d attributes) {
    return reported(instance_.set_3d_attributes(attributes_3d(attributes)));
}

kle::BackendResult<kle::Attributes2d> FmodEventInstance::get_3d_attributes() const {
    auto a = instance_.get_3d_attributes();
    if (!a) return anvil::unexpected(to_report(a.error()));
    // Keeps only the plane components; z and the orientation vectors are discarded.
    return kle::Attributes2d{a->position.x, a->position.y, a->velocity.x, a->velocity.y};
}

kle::BackendResult<void> FmodEventInstance::set_parameter_by_name(std::string_view name, float value,
                                                                  bool ignore_seek_speed) {
    return reported(instance_.set_parameter_by_name(name, value, ignore_seek_speed));
}

kle::BackendResult<float> FmodEventInstance::parameter_by_name(std::string_view name) const {
    // A parameter also comes as a set value and a final value, split by set_half and final_half.
    return set_half(instance_.get_parameter_by_name(name));
}

kle::BackendResult<float> FmodEventInstance::final_parameter_by_name(std::string_view name) const {
    return final_half(instance_.get_parameter_by_name(name));
}

kle::BackendResult<void> FmodEventInstance::stop() { return reported(instance_.stop(api::StopMode::AllowFadeOut)); }
kle::BackendResult<void> FmodEventInstance::stop_now() { return reported(instance_.stop(api::StopMode::Immediate)); }
// pause and resume differ only in the flag given to set_paused.
kle::BackendResult<void> FmodEventInstance::pause() { return reported(instance_.set_paused(true)); }
kle::BackendResult<void> FmodEventInstance::resume() { return reported(instance_.set_paused(false)); }
kle::BackendResult<bool> FmodEventInstance::paused() const { return reported(instance_.get_paused()); }

kle::BackendResult<kle::PlaybackState> FmodEventInstance::playback_state() const {
    auto s = instance_.get_playback_state();
    if (!s) return anvil::unexpected(to_report(s.error()));
    // Maps by numeric value through int32, so both enums must keep the same numbering.
    return static_cast<kle::PlaybackState>(static_cast<std::int32_t>(*s));
}

// --- FmodAudio -----------------------------------------------------------------------------------

kle::BackendResult<std::unique_ptr<FmodAudio>> FmodAudio::create(AudioRuntime runtime) {
    // The runtime's entry-point table and the header version build the system; a failure here
    // returns before initialize.
    auto system = StudioSystem::create(*runtime.table, api::kHeaderVersion);
    if (!system) return anvil::unexpected(to_report(system.error()));
    const bool live_update = anvil::util::env_flag("KILN_FMOD_LIVEUPDATE");
    // Live update is chosen only when the environment flag is on; otherwise normal studio flags
    // are used.
    const std::uint32_t studio_flags = live_update ? api::kStudioInitLiveUpdate : api::kStudioInitNormal;
    if (auto r = system->initialize(api::kMaxChannels, studio_flags, api::kInitRightHanded3d); !r)
        return anvil::unexpected(to_report(r.error()));
    fmod_audio_log().debug("audio system initialised (live update {})", live_update ? "on" : "off");
    // The system handle is copied in and the runtime moved, so the FmodAudio owns both from here.
    return std::make_unique<FmodAudio>(*system, std::move(runtime));
}

kle::BackendResult<std::unique_ptr<FmodAudio>> FmodAudio::create(const api::FmodApi& table) {
    return create(AudioRuntime::stand_in(table));
}

kle::BackendResult<std::unique_ptr<FmodAudio>> FmodAudio::create() { return create(AudioRuntime::stand_in()); }

kle::BackendResult<std::unique_ptr<FmodAudio>> FmodAudio::create_on_available_runtime(
    const anvil::util::LibraryPlaces& places, spdlog::logger& log) {
    constexpr std::string_view kFallback = "audio runs on the stand-in, without sound";
    auto vendor = open_vendor_runtime(places);
    if (!vendor) {
        log.info("FMOD Studio not loaded ({}): {}", vendor.error(), kFallback);
        return create();
    }
    // Copied because the vendor runtime is moved into create on the next line.
    const std::string name = vendor->name;
    auto audio = create(std::move(*vendor));
    if (audio) {
        log.info("audio runs on {}", name);
        return audio;
    }
    // The system it made is not released: the vendor's library stays loaded, unused.
    log.warn("{} did not start ({}): {}", name, audio.error().message(), kFallback);
    // Falls back after a start failure too, so a failed vendor start still yields working silent
    // audio.
    return create();
}

std::optional<Bank> FmodAudio::bank_handle(std::uint64_t id) const {
    auto it = banks_.find(id);
    if (it == banks_.end()) return std::nullopt;
    // Returns a copy of the handle; a missing id gives nullopt rather than an error.
    return it->second;
}

kle::TypeIdentity FmodAudio::type_id() const { return kle::type_identity_of<FmodAudio>(); }

// Also the call that finish_loading_banks makes between polls.
kle::BackendResult<void> FmodAudio::update() { return reported(system_.update()); }

kle::BackendResult<Bank> FmodAudio::load_bank_bytes(std::span<const std::uint8_t> bytes, std::uint32_t flags) {
    // A buffer too long for the entry point is refused by the binding before anything reads it.
    const bool within_limit = bytes.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    const bool vendor_bank = within_limit && is_vendor_bank(bytes.data(), bytes.size());
    if (vendor_bank && runtime_.banks == BankFormat::StandIn)
        return anvil::unexpected(anvil::util::ErrorReport(fmt::format(
            "{} refused the bank: it is an FMOD Studio bank (RIFF), which needs the FMOD Studio runtime; the "
            "stand-in reads banks in the TOML format of docs/audio_banks.md",
            runtime_.name)));
    // Bytes without a RIFF header offered to the vendor runtime are refused the same way.
    if (within_limit && !vendor_bank && runtime_.banks == BankFormat::Vendor)
        return anvil::unexpected(anvil::util::ErrorReport(
            fmt::format("{} refused the bank: it is not an FMOD Studio bank (no RIFF header); banks in the TOML "
                        "format of docs/audio_banks.md play only on the stand-in",
                        runtime_.name)));
    auto bank = system_.load_bank_memory(bytes, api::kLoadMemory, flags);
    if (!bank)
        return anvil::unexpected(to_report(bank.error()).context(fmt::format("{} refused the bank", runtime_.name)));
    return *bank;
}

kle::BackendResult<void> FmodAudio::load_bank(std::uint64_t id, std::span<const std::uint8_t> bytes) {
    // A blocking load, so the bank's events are indexed at once.
    auto bank = load_bank_bytes(bytes, api::kLoadBankNormal);
    if (!bank) return anvil::unexpected(std::move(bank).error());
    // A bank whose indexing fails stays loaded, unrecorded.
    if (auto r = index_bank(*bank); !r) return r;
    // Recorded only after indexing succeeds. Loading under an id already in use replaces its
    // recorded handle.
    banks_.insert_or_assign(id, *bank);
    fmod_audio_log().trace("loaded audio bank {:x}", id);
    return {};
}

kle::BackendResult<void> FmodAudio::load_bank_nonblocking(std::uint64_t id, std::span<const std::uint8_t> bytes) {
    auto bank = load_bank_bytes(bytes, api::kLoadBankNonblocking);
    if (!bank) return anvil::unexpected(std::move(bank).error());
    // Recorded but not indexed: its events cannot be found until finish_loading_banks reaches it.
    banks_.insert_or_assign(id, *bank);
    fmod_audio_log().trace("loading audio bank {:x} in the background", id);
    return {};
}

std::string FmodAudio::bank_text(std::uint64_t id) const {
    auto it = bank_names_.find(id);
    // Ids print in hex; the name is added only if name_bank was called for this id.
    if (it == bank_names_.end()) return fmt::format("audio bank {:x}", id);
    return fmt::format("audio bank {:x} ({})", id, it->second);
}

// Names are kept apart from banks, so a name may be set before loading and stays after unloading.
void FmodAudio::name_bank(std::uint64_t id, std::string_view name) { bank_names_.insert_or_assign(id, std::string(name)); }

kle::BackendResult<void> FmodAudio::finish_loading_banks() {
    // Walks banks_ in id order, including banks already loaded and indexed by load_bank, which are
    // indexed again.
    for (const auto& [id, bank] : banks_) {
        for (;;) {
            auto state = bank.get_loading_state();
            if (!state) return anvil::unexpected(to_report(state.error()));
            // Any other state, such as still loading, falls through to the checks and then to a
            // wait.
            if (*state == api::LoadingState::Loaded) break;
            // From these states the bank never becomes loaded: waiting would never end.
            if (*state == api::LoadingState::Error) {
                anvil::util::ErrorReport failed(fmt::format("{} failed to load in {}", bank_text(id), runtime_.name));
                if (on_standin())
                    if (auto why = studio_standin::bank_refused_because(bank.raw()))
                        failed = anvil::util::ErrorReport(std::move(*why)).context(failed.message());
                return anvil::unexpected(std::move(failed));
            }
            if (*state == api::LoadingState::Unloading || *state == api::LoadingState::Unloaded)
                return anvil::unexpected(
                    anvil::util::ErrorReport(fmt::format("{} is being unloaded by {}", bank_text(id), runtime_.name)));
            if (auto r = system_.update(); !r) return anvil::unexpected(to_report(r.error()));
            // A 1 ms sleep per failed poll keeps the wait from spinning; each round costs one
            // update and one sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Indexed as soon as that bank is loaded; an indexing failure stops the walk, leaving
        // later banks unindexed.
        if (auto r = index_bank(bank); !r) return r;
    }
    // Every bank is loaded now, so a bus that none lists is unknown for good.
    if (on_standin())
        for (const auto& [id, bank] : banks_)
            for (const std::string& problem : studio_standin::events_on_unknown_buses(bank.raw()))
                fmod_audio_log().warn("{}: {}", bank_text(id), problem);
    return {};
}

// A bank whose indexing failed in load_bank was never recorded, so this reports false for it.
bool FmodAudio::has_bank(std::uint64_t id) const { return banks_.contains(id); }

kle::BackendResult<void> FmodAudio::unload_bank(std::uint64_t id) {
    auto it = banks_.find(id);
    // An unknown id is an error, not a no-op.
    if (it == banks_.end()) return anvil::unexpected(anvil::util::ErrorReport(fmt::format("no id {:x}", id)));
    const Bank bank = it->second;
    // Erased before unloading, so the id is forgotten even if the unload itself fails.
    banks_.erase(it);
    // The bank's descriptions go with it.
    events_.detach_all();
    return reported(bank.unload());
}

kle::BackendResult<void> FmodAudio::index_bank(const Bank& bank) {
    // Two calls: the count first, then a list of that size.
    auto count = bank.get_event_count();
    if (!count) return anvil::unexpected(to_report(count.error()));
    auto descriptions = bank.get_event_list(*count);
    if (!descriptions) return anvil::unexpected(to_report(descriptions.error()));
    for (const EventDescription& description : *descriptions) {
        auto path = description.get_path();
        // Events whose path or GUID cannot be read are skipped silently, and so are paths without
        // the prefix.
        if (!path) continue;
        auto guid = description.get_id();
        if (!guid) continue;
        if (!std::string_view(*path).starts_with(kEventPrefix)) continue;
        // Example: "event:/UI/Click" is inserted as "UI/Click" and as "event:/UI/Click", both
        // mapped to the same GUID.
        events_.insert(std::string_view(*path).substr(kEventPrefix.size()), *guid);
        events_.insert(*path, *guid);
    }
    return {};
}

kle::BackendResult<FmodAudio::Resolved> FmodAudio::resolve(std::string_view path) {
    const auto found = events_.lookup(path);
    if (!found)
        return anvil::unexpected(
            anvil::util::ErrorReport(fmt::format("no event named {}", anvil::util::debug_quoted(path))));
    // A nonzero attached value is a cached raw description pointer stored as an integer; zero
    // means none cached yet.
    if (found->attached != 0) {
        auto* raw = reinterpret_cast<api::RawEventDescription*>(static_cast<std::uintptr_t>(found->attached));
        return Resolved{EventDescription(&system_.table(), raw), true, found->position};
    }
    auto description = system_.get_event_by_id(found->guid);
    if (!description) return anvil::unexpected(to_report(description.error()));
    // Caches the pointer under the key's position. The result is marked not kept, so a failure
    // right after a fresh lookup is not retried.
    events_.attach(found->position, reinterpret_cast<std::uintptr_t>(description->raw()));
    return Resolved{*description, false, found->position};
}

template <class F>
auto FmodAudio::with_description(std::string_view path, F&& call)
    -> kle::BackendResult<typename decltype(call(std::declval<const EventDescription&>()))::value_type> {
    auto resolved = resolve(path);
    if (!resolved) return anvil::unexpected(std::move(resolved).error());
    auto result = call(resolved->description);
    // The kind and code are tested before reported() converts the error, because to_report keeps
    // only text.
    if (!result && resolved->kept && result.error().kind() == FmodErrorKind::Fmod &&
        result.error().code() == api::code::kInvalidHandle) {
        // Clears the cached pointer so the second resolve asks the system by GUID. That one
        // returns kept=false, which allows at most one retry.
        events_.attach(resolved->position, 0);
        resolved = resolve(path);
        if (!resolved) return anvil::unexpected(std::move(resolved).error());
        result = call(resolved->description);
    }
    return reported(std::move(result));
}

kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> FmodAudio::create_event_instance(std::string_view path) {
    // Goes through with_description, so a stale cached description is replaced once before the
    // call fails.
    auto instance = with_description(path, [](const EventDescription& d) { return d.create_instance(); });
    if (!instance) return anvil::unexpected(std::move(instance).error());
    return std::unique_ptr<kle::AudioEventInstance>(std::make_unique<FmodEventInstance>(*instance));
}

kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> FmodAudio::one_shot(
    std::string_view path, const std::optional<kle::Attributes2d>& attributes) {
    auto created = with_description(path, [](const EventDescription& d) { return d.create_instance(); });
    if (!created) return anvil::unexpected(std::move(created).error());
    const EventInstance instance = *created;
    // Applies the attributes, if any, before start so the event begins at its position.
    auto set_up = [&]() -> FmodResult<void> {
        if (attributes) ANVIL_TRY(instance.set_3d_attributes(attributes_3d(*attributes)));
        return instance.start();
    };
    if (auto r = set_up(); !r) {
        // Not left behind: the instance goes back to the system before the error is returned.
        (void)instance.release();
        return anvil::unexpected(to_report(r.error()));
    }
    // Released right after starting, so the system frees the instance once it finishes. A release
    // error here is returned even though the event has started.
    if (auto r = instance.release(); !r) return anvil::unexpected(to_report(r.error()));
    // The wrapper holds the released instance's handle.
    return std::unique_ptr<kle::AudioEventInstance>(std::make_unique<FmodEventInstance>(instance));
}

kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> FmodAudio::play_one_shot(std::string_view path) {
    return one_shot(path, std::nullopt);
}

// Looks only at the index; no system call is made, and no description is resolved.
bool FmodAudio::event_exists(std::string_view path) const { return events_.contains(path); }

kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> FmodAudio::play_one_shot_at(std::string_view path,
                                                                                        float x, float y) {
    // Zero velocity: a positioned one-shot with no motion.
    return one_shot(path, kle::Attributes2d{x, y, 0.0f, 0.0f});
}

kle::BackendResult<std::unique_ptr<kle::AudioEventInstance>> FmodAudio::play_one_shot_with_attributes(
    std::string_view path, kle::Attributes2d attributes) {
    return one_shot(path, attributes);
}

kle::BackendResult<void> FmodAudio::set_listener_position(float x, float y) {
    // Keeps the stored velocity; going through set_listener_attributes means both fields change
    // only on success.
    return set_listener_attributes({x, y, listener_velocity_.x, listener_velocity_.y});
}

kle::BackendResult<void> FmodAudio::set_listener_velocity(float vx, float vy) {
    return set_listener_attributes({listener_position_.x, listener_position_.y, vx, vy});
}

kle::BackendResult<void> FmodAudio::set_listener_attributes(kle::Attributes2d attributes) {
    // Always listener 0.
    if (auto r = system_.set_listener_attributes(0, attributes_3d(attributes)); !r)
        return anvil::unexpected(to_report(r.error()));
    // Stored only after the system accepted them, so a failure leaves the previous values.
    listener_position_ = {attributes.x, attributes.y};
    listener_velocity_ = {attributes.vx, attributes.vy};
    return {};
}

// The master bus is the bus at path "bus:/".
kle::BackendResult<std::unique_ptr<kle::AudioBus>> FmodAudio::master_bus() { return bus("bus:/"); }

kle::BackendResult<std::unique_ptr<kle::AudioBus>> FmodAudio::bus(std::string_view path) {
    // Each call makes a new wrapper around a fresh handle.
    auto bus = system_.get_bus(path);
    if (!bus) return anvil::unexpected(to_report(bus.error()));
    return std::unique_ptr<kle::AudioBus>(std::make_unique<FmodBus>(*bus));
}

kle::BackendResult<void> FmodAudio::set_global_parameter(std::string_view name, float value) {
    // Passes true for ignoring seek speed.
    return reported(system_.set_parameter_by_name(name, value, true));
}

kle::BackendResult<bool> FmodAudio::is_playing(std::string_view path) {
    auto count = instance_count(path);
    if (!count) return anvil::unexpected(std::move(count).error());
    // True when at least one instance of the event exists.
    return *count != 0;
}

kle::BackendResult<std::int32_t> FmodAudio::instance_count(std::string_view path) {
    // Uses with_description, so it gets the same one-time retry when a cached handle has gone
    // stale.
    return with_description(path, [](const EventDescription& d) { return d.get_instance_count(); });
}

}  // namespace kiln::fmod_audio
