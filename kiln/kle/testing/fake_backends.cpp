/*
 * Implements the test doubles. Each traced method records one `Call` when a trace is attached, the
 * optional error fields turn a backend call into a failure carrying that text, and the rest stores
 * or returns plain state. `FakePlatform` owns a fixed 64-slot ring of events that `push_event`
 * fills and `FakeEventLoop::poll_event` drains; the loop's destructor clears the platform's
 * loop-alive flag so a new loop can be created. Creating or playing audio events, querying their
 * playback and getting buses fail with an unsupported report, while bank loading keeps a log of
 * every load and a list of loaded ids.
 */
#include "kiln/kle/testing/fake_backends.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"

namespace kiln::kle::testing {

namespace {

// Builds the failure each unimplemented audio call returns; `what` names the missing feature in
// the message.
template <class T>
BackendResult<T> unsupported(std::string_view what) {
    return anvil::unexpected(anvil::util::ErrorReport(fmt::format("the fake audio engine has no {}", what)));
}

// The GL lookup finds no entry point, so anything loading GL functions through a fake window gets
// null for each one.
void* no_gl_entry_points(void*, const char*) { return nullptr; }

}  // namespace

// Names used by `CallTrace::text`, so tests can compare whole traces as strings.
std::string_view call_name(Call call) {
    switch (call) {
        case Call::CreateEventLoop: return "create_event_loop";
        case Call::PollEvent: return "poll_event";
        case Call::HandleEvent: return "handle_event";
        case Call::AfterEvents: return "after_events";
        case Call::EndStep: return "end_step";
        case Call::AudioUpdate: return "audio_update";
        case Call::SwapBuffers: return "swap_buffers";
        case Call::WorldFrame: return "world_frame";
        case Call::TakeStepped: return "take_stepped";
        case Call::Flush: return "flush";
        case Call::Present: return "present";
        case Call::DropEventLoop: return "drop_event_loop";
        case Call::DropWorld: return "drop_world";
        case Call::DropAudio: return "drop_audio";
        case Call::DropInput: return "drop_input";
        case Call::DropWindow: return "drop_window";
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return "?";
}

// Joins names with single blanks and no trailing blank; a trace that hit its capacity ends in "
// ...", e.g. "poll_event swap_buffers ...".
std::string CallTrace::text() const {
    std::string out;
    for (Call call : calls()) {
        if (!out.empty()) out += ' ';
        out += call_name(call);
    }
    if (overflowed_) out += " ...";
    return out;
}

TypeIdentity FakeEvent::type_id() const { return type_identity_of<FakeEvent>(); }

// ---- window

FakeWindow::~FakeWindow() {
    // Records the drop only when a trace was given; each fake checks its trace pointer this way,
    // so null turns recording off.
    if (trace_) trace_->record(Call::DropWindow);
}

TypeIdentity FakeWindow::type_id() const { return type_identity_of<FakeWindow>(); }

BackendResult<void> FakeWindow::set_title(std::string_view title) {
    // Rejects an embedded NUL before storing, leaving the previous title in place.
    if (title.find('\0') != std::string_view::npos)
        return anvil::unexpected(anvil::util::ErrorReport("title contains a NUL byte"));
    title_text = title;
    return {};
}

std::string FakeWindow::title() const { return title_text; }
BackendResult<void> FakeWindow::set_position(std::int32_t, std::int32_t) { return {}; }
BackendResult<void> FakeWindow::center() { return {}; }

BackendResult<void> FakeWindow::set_mode(WindowMode mode) {
    if (set_mode_error) return anvil::unexpected(anvil::util::ErrorReport(*set_mode_error));
    current_mode = mode;
    return {};
}

WindowMode FakeWindow::mode() const { return current_mode; }

BackendResult<void> FakeWindow::set_size(WindowSize size) {
    // A physical size is stored as is; a logical size is scaled by `density` and truncated, e.g.
    // 640×360 at density 1.5 gives 960×540 pixels.
    if (const auto* physical = std::get_if<PhysicalSize>(&size)) pixels = {physical->x, physical->y};
    else {
        const auto& logical = std::get<LogicalSize>(size);
        pixels = {static_cast<std::uint32_t>(static_cast<float>(logical.x) * density),
                  static_cast<std::uint32_t>(static_cast<float>(logical.y) * density)};
    }
    return {};
}

BackendResult<void> FakeWindow::set_vsync(VsyncMode mode) {
    if (set_vsync_error) return anvil::unexpected(anvil::util::ErrorReport(*set_vsync_error));
    vsync_mode = mode;
    return {};
}

BackendResult<VsyncMode> FakeWindow::vsync() const {
    if (vsync_error) return anvil::unexpected(anvil::util::ErrorReport(*vsync_error));
    return vsync_mode;
}
bool FakeWindow::has_keyboard_focus() const { return keyboard_focus; }
bool FakeWindow::has_mouse_focus() const { return mouse_focus; }

// Switches to the fullscreen mode whatever `exclusive` says, unless `fullscreen_mode_error` is
// set.
BackendResult<void> FakeWindow::set_fullscreen_mode(bool) {
    if (fullscreen_mode_error) return anvil::unexpected(anvil::util::ErrorReport(*fullscreen_mode_error));
    current_mode = WindowMode::fullscreen();
    return {};
}

kla::UVec2 FakeWindow::size_in_pixels() const { return pixels; }

// Divides pixels by density and truncates: 1280×720 at density 2 gives 640×360, and a width of 721
// gives 360.
kla::UVec2 FakeWindow::size() const {
    return {static_cast<std::uint32_t>(static_cast<float>(pixels.x) / density),
            static_cast<std::uint32_t>(static_cast<float>(pixels.y) / density)};
}

float FakeWindow::pixel_density() const { return density; }
BackendResult<DisplaySize> FakeWindow::display_size_in_pixels() const {
    if (display_error) return anvil::unexpected(anvil::util::ErrorReport(*display_error));
    return display;
}

void FakeWindow::swap_buffers() {
    if (trace_) trace_->record(Call::SwapBuffers);
}

GlLoader FakeWindow::gl_loader() const { return GlLoader{&no_gl_entry_points, nullptr}; }

BackendResult<void> FakeWindow::start_text_input(WindowSize, WindowSize) {
    text_input = true;
    return {};
}

BackendResult<void> FakeWindow::stop_text_input() {
    text_input = false;
    return {};
}

BackendResult<void> FakeWindow::raise() { return {}; }

// ---- input

FakeInput::~FakeInput() {
    if (trace_) trace_->record(Call::DropInput);
}

void FakeInput::connect(std::uint32_t slot) {
    // An out-of-range slot calls `anvil::fatal` here, while `disconnect` ignores one.
    if (slot >= kSlots) anvil::fatal("fake gamepad slot out of range");
    // Reconnecting an occupied slot resets its state to a fresh gamepad without listing the slot
    // twice.
    pads[slot] = GamepadState{};
    if (std::find(occupied_.begin(), occupied_.end(), slot) == occupied_.end()) {
        occupied_.push_back(slot);
        // Keeps `occupied_` ascending so `gamepads` and `first_gamepad` report slots in order:
        // connecting 2 then 0 gives {0, 2}.
        std::sort(occupied_.begin(), occupied_.end());
    }
}

void FakeInput::disconnect(std::uint32_t slot) {
    if (slot >= kSlots) return;
    pads[slot].reset();
    // Removes the slot from the occupied list; vacating an empty slot changes nothing.
    occupied_.erase(std::remove(occupied_.begin(), occupied_.end(), slot), occupied_.end());
}

TypeIdentity FakeInput::type_id() const { return type_identity_of<FakeInput>(); }

void FakeInput::end_step() {
    if (trace_) trace_->record(Call::EndStep);
}

void FakeInput::after_events() {
    if (trace_) trace_->record(Call::AfterEvents);
}

const MouseState& FakeInput::mouse() const { return mouse_state; }
const KeyboardState& FakeInput::keyboard() const { return keyboard_state; }
// Counts occupied slots, not the highest slot number: slots {0, 3} count 2.
std::uint32_t FakeInput::gamepad_count() const { return static_cast<std::uint32_t>(occupied_.size()); }

const GamepadState* FakeInput::gamepad(std::uint32_t slot) const {
    // Null for a slot out of range or not connected.
    return slot < kSlots && pads[slot] ? &*pads[slot] : nullptr;
}

GamepadState* FakeInput::gamepad_mut(std::uint32_t slot) { return slot < kSlots && pads[slot] ? &*pads[slot] : nullptr; }
std::span<const std::uint32_t> FakeInput::gamepads() const { return occupied_; }

std::optional<std::uint32_t> FakeInput::first_gamepad() const {
    if (occupied_.empty()) return std::nullopt;
    return occupied_.front();
}

std::optional<GamepadDetails> FakeInput::gamepad_details(std::uint32_t slot) const {
    if (!gamepad(slot)) return std::nullopt;
    // The name carries the slot number, e.g. "Fake Gamepad 1"; the middle field is left default.
    return GamepadDetails{fmt::format("Fake Gamepad {}", slot), {}, slot};
}

// ---- event loop and platform

FakeEventLoop::~FakeEventLoop() {
    // Clears the flag that `create_event_loop` checks, so the platform can hand out a new loop
    // once this one is gone.
    platform_.loop_alive_ = false;
    if (platform_.trace) platform_.trace->record(Call::DropEventLoop);
}

TypeIdentity FakeEventLoop::type_id() const { return type_identity_of<FakeEventLoop>(); }

void FakeEventLoop::run(std::unique_ptr<FrameClosure> frame) {
    // Frames number from 1 and the limit check comes first, so with `frame_limit` 3 frames 1 to 3
    // run and reaching frame 4 calls `anvil::fatal`. The quit event is queued before the closure
    // runs, so that frame's polls can see it.
    for (std::uint64_t number = 1;; ++number) {
        if (number > platform_.frame_limit) anvil::fatal("the fake event loop ran past its frame limit");
        if (number == platform_.quit_at_frame) platform_.push_event(FakeEvent::Kind::Quit);
        if ((*frame)(*this)) break;
    }
    // Drops the closure before returning, so whatever it owns is released while the loop still
    // exists.
    frame.reset();
}

BackendEvent* FakeEventLoop::poll_event() {
    // Every poll is recorded, including the empty one that ends a drain.
    if (platform_.trace) platform_.trace->record(Call::PollEvent);
    if (platform_.queue_size_ == 0) return nullptr;
    // Returns a pointer into the platform's ring rather than a copy; once the head moves past it,
    // a later push that wraps round can overwrite that slot.
    FakeEvent* event = &platform_.queue_[platform_.queue_head_];
    // The head advances modulo 64, so from 63 it wraps to 0.
    platform_.queue_head_ = (platform_.queue_head_ + 1) % FakePlatform::kQueueCapacity;
    --platform_.queue_size_;
    return event;
}

void FakePlatform::push_event(FakeEvent::Kind kind) {
    // A ring already holding 64 pending events calls `anvil::fatal` rather than dropping one.
    if (queue_size_ == kQueueCapacity) anvil::fatal("the fake platform's event queue is full");
    // Writes at the tail, head plus size modulo 64: with head 60 and size 5 that is slot 1. Only
    // the kind is written; the event object is reused.
    queue_[(queue_head_ + queue_size_) % kQueueCapacity].kind = kind;
    ++queue_size_;
}

TypeIdentity FakePlatform::type_id() const { return type_identity_of<FakePlatform>(); }

std::unique_ptr<EventLoop> FakePlatform::create_event_loop() {
    // Only one loop may be alive at a time; a second create while one lives calls `anvil::fatal`.
    if (loop_alive_) anvil::fatal("an event loop already exists");
    if (trace) trace->record(Call::CreateEventLoop);
    loop_alive_ = true;
    return std::make_unique<FakeEventLoop>(*this);
}

void FakePlatform::handle_event(BackendEvent& event, bool& quit) {
    if (trace) trace->record(Call::HandleEvent);
    // An event of any other type calls `anvil::fatal`; only the Quit kind sets `quit`, and this
    // never clears it.
    const FakeEvent* fake = downcast<FakeEvent>(event);
    if (!fake) anvil::fatal("non-fake backend event given");
    if (fake->kind == FakeEvent::Kind::Quit) quit = true;
}

const Window& FakePlatform::window() const { return window_; }
Window& FakePlatform::window_mut() { return window_; }
const Input& FakePlatform::input() const { return input_; }
Input& FakePlatform::input_mut() { return input_; }

// ---- audio

FakeAudio::~FakeAudio() {
    if (trace_) trace_->record(Call::DropAudio);
}

TypeIdentity FakeAudio::type_id() const { return type_identity_of<FakeAudio>(); }

// Records the update before checking `update_error`, so a failing update still appears in the
// trace.
BackendResult<void> FakeAudio::update() {
    if (trace_) trace_->record(Call::AudioUpdate);
    if (update_error) return anvil::unexpected(anvil::util::ErrorReport(update_error));
    return {};
}

BackendResult<void> FakeAudio::load_bank(std::uint64_t id, std::span<const std::uint8_t> bytes) {
    // Every attempt is logged with `blocking` true, even a failing one; a repeated id is logged
    // again but stored once.
    bank_loads.push_back(BankLoad{id, true, bytes.size()});
    // Fails when the id equals `failing_bank`, leaving the loaded ids unchanged.
    if (failing_bank == id) return anvil::unexpected(anvil::util::ErrorReport("the bank could not be loaded"));
    if (!has_bank(id)) banks_.push_back(id);
    return {};
}

BackendResult<void> FakeAudio::load_bank_nonblocking(std::uint64_t id, std::span<const std::uint8_t> bytes) {
    // Same as `load_bank`, but logs `blocking` false.
    bank_loads.push_back(BankLoad{id, false, bytes.size()});
    if (failing_bank == id) return anvil::unexpected(anvil::util::ErrorReport("the bank could not be loaded"));
    if (!has_bank(id)) banks_.push_back(id);
    return {};
}

// Nonblocking loads complete at once here, so there is nothing to wait for.
BackendResult<void> FakeAudio::finish_loading_banks() { return {}; }

bool FakeAudio::has_bank(std::uint64_t id) const { return std::find(banks_.begin(), banks_.end(), id) != banks_.end(); }

// Unloading an id that is not loaded fails with a message naming it.
BackendResult<void> FakeAudio::unload_bank(std::uint64_t id) {
    auto it = std::find(banks_.begin(), banks_.end(), id);
    if (it == banks_.end()) return anvil::unexpected(anvil::util::ErrorReport(fmt::format("no id {}", id)));
    banks_.erase(it);
    return {};
}

BackendResult<std::unique_ptr<AudioEventInstance>> FakeAudio::create_event_instance(std::string_view) {
    return unsupported<std::unique_ptr<AudioEventInstance>>("events");
}
BackendResult<std::unique_ptr<AudioEventInstance>> FakeAudio::play_one_shot(std::string_view) {
    return unsupported<std::unique_ptr<AudioEventInstance>>("events");
}
// Reports no event for any path, in line with the event calls that fail.
bool FakeAudio::event_exists(std::string_view) const { return false; }
BackendResult<std::unique_ptr<AudioEventInstance>> FakeAudio::play_one_shot_at(std::string_view, float, float) {
    return unsupported<std::unique_ptr<AudioEventInstance>>("events");
}
BackendResult<std::unique_ptr<AudioEventInstance>> FakeAudio::play_one_shot_with_attributes(std::string_view,
                                                                                           Attributes2d) {
    return unsupported<std::unique_ptr<AudioEventInstance>>("events");
}

BackendResult<void> FakeAudio::set_listener_position(float x, float y) {
    listener_position_ = {x, y};
    return {};
}

BackendResult<void> FakeAudio::set_listener_velocity(float vx, float vy) {
    listener_velocity_ = {vx, vy};
    return {};
}

// Sets position and velocity together from one attribute record.
BackendResult<void> FakeAudio::set_listener_attributes(Attributes2d a) {
    listener_position_ = {a.x, a.y};
    listener_velocity_ = {a.vx, a.vy};
    return {};
}

Vec2 FakeAudio::listener_position() const { return listener_position_; }
Vec2 FakeAudio::listener_velocity() const { return listener_velocity_; }
BackendResult<std::unique_ptr<AudioBus>> FakeAudio::master_bus() { return unsupported<std::unique_ptr<AudioBus>>("buses"); }
BackendResult<std::unique_ptr<AudioBus>> FakeAudio::bus(std::string_view) {
    return unsupported<std::unique_ptr<AudioBus>>("buses");
}
// Accepted and ignored.
BackendResult<void> FakeAudio::set_global_parameter(std::string_view, float) { return {}; }
BackendResult<bool> FakeAudio::is_playing(std::string_view) { return unsupported<bool>("events"); }
BackendResult<std::int32_t> FakeAudio::instance_count(std::string_view) { return unsupported<std::int32_t>("events"); }

}  // namespace kiln::kle::testing
