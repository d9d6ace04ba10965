/*
 * Declares the recording fakes and how they connect: `FakePlatform` owns one `FakeWindow` and one
 * `FakeInput`, hands them its trace pointer, and holds the event ring that its friend
 * `FakeEventLoop` drains through a reference back to the platform. A platform must outlive any
 * loop it creates, since the loop keeps that reference and writes the platform's flag when
 * destroyed. `FakeAudio` stands alone and keeps its own log of bank loads. The window, input,
 * platform and audio hold the trace as a raw pointer they do not delete; a null pointer turns
 * recording off.
 */
#pragma once
// Test doubles of the engine's backend interfaces. Each records the calls that matter to the run
// loop in a shared `CallTrace`, which never allocates, so a warmed-up frame over these fakes can
// be checked for allocations. State the builtins read (window sizes, pixel density, input
// records) is public for tests to set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/interfaces/audio.hpp"
#include "kiln/interfaces/input.hpp"
#include "kiln/interfaces/platform.hpp"
#include "kiln/interfaces/window.hpp"

namespace kiln::kle::testing {

// The backends here record none of WorldFrame, TakeStepped, Flush, Present or DropWorld; those
// name the game's operations.
enum class Call : std::uint8_t {
    CreateEventLoop,
    PollEvent,
    HandleEvent,
    AfterEvents,
    EndStep,
    AudioUpdate,
    SwapBuffers,
    WorldFrame,
    TakeStepped,
    Flush,
    Present,
    DropEventLoop,
    DropWorld,
    DropAudio,
    DropInput,
    DropWindow,
};

std::string_view call_name(Call call);

// A fixed-capacity record of calls.
class CallTrace {
public:
    static constexpr std::size_t kCapacity = 4096;

    void record(Call call) {
        // Past capacity, further calls are dropped and only the overflow flag remembers them; the
        // first 4096 stay.
        if (size_ < kCapacity) calls_[size_++] = call;
        else overflowed_ = true;
    }
    std::span<const Call> calls() const { return {calls_.data(), size_}; }
    bool overflowed() const { return overflowed_; }
    // Resets only the count and flag; stale entries beyond the new size are never read.
    void clear() {
        size_ = 0;
        overflowed_ = false;
    }
    // The call names separated by single blanks.
    std::string text() const;

private:
    // A fixed inline array rather than a vector, so recording inside a measured frame does not
    // allocate.
    std::array<Call, kCapacity> calls_{};
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

struct FakeEvent final : BackendEvent {
    static constexpr std::string_view kTypeName = "testing::FakeEvent";
    // Only `Quit` has an effect when handled; `Other` stands for any other event.
    enum class Kind : std::uint8_t { Quit, Other };

    Kind kind = Kind::Other;

    TypeIdentity type_id() const override;
};

class FakeWindow final : public Window {
public:
    static constexpr std::string_view kTypeName = "testing::FakeWindow";

    explicit FakeWindow(CallTrace* trace) : trace_(trace) {}
    ~FakeWindow() override;

    std::string title_text;
    // Starts as a 1280×720 window matching `pixels`; `set_mode` replaces it but leaves `pixels`
    // unchanged.
    WindowMode current_mode = WindowMode::window(PhysicalSize{1280, 720});
    VsyncMode vsync_mode = VsyncMode::Vsync;
    kla::UVec2 pixels{1280, 720};
    // Pixels per logical unit: `size` divides by it and a logical `set_size` multiplies by it.
    float density = 1.0f;
    // Reported by `display_size_in_pixels` unless `display_error` is set.
    DisplaySize display{1920, 1080, 60.0f};
    // When set, the call fails with this message.
    std::optional<std::string> display_error;
    std::optional<std::string> vsync_error;
    std::optional<std::string> set_vsync_error;
    std::optional<std::string> set_mode_error;
    std::optional<std::string> fullscreen_mode_error;
    bool keyboard_focus = true;
    bool mouse_focus = true;
    // Set by `start_text_input`, cleared by `stop_text_input`.
    bool text_input = false;

    TypeIdentity type_id() const override;
    BackendResult<void> set_title(std::string_view title) override;
    std::string title() const override;
    BackendResult<void> set_position(std::int32_t x, std::int32_t y) override;
    BackendResult<void> center() override;
    BackendResult<void> set_mode(WindowMode mode) override;
    WindowMode mode() const override;
    BackendResult<void> set_size(WindowSize size) override;
    BackendResult<void> set_vsync(VsyncMode mode) override;
    BackendResult<VsyncMode> vsync() const override;
    bool has_keyboard_focus() const override;
    bool has_mouse_focus() const override;
    BackendResult<void> set_fullscreen_mode(bool exclusive) override;
    kla::UVec2 size_in_pixels() const override;
    kla::UVec2 size() const override;
    float pixel_density() const override;
    BackendResult<DisplaySize> display_size_in_pixels() const override;
    void swap_buffers() override;
    GlLoader gl_loader() const override;
    BackendResult<void> start_text_input(WindowSize position, WindowSize size) override;
    BackendResult<void> stop_text_input() override;
    BackendResult<void> raise() override;

private:
    CallTrace* trace_;
};

class FakeInput final : public Input {
public:
    static constexpr std::string_view kTypeName = "testing::FakeInput";
    // Slots 0 to 3 are valid; `connect` calls `anvil::fatal` on any other, while the other calls
    // treat it as vacant.
    static constexpr std::uint32_t kSlots = 4;

    explicit FakeInput(CallTrace* trace) : trace_(trace) {}
    ~FakeInput() override;

    KeyboardState keyboard_state;
    MouseState mouse_state;
    // An empty optional marks a vacant slot. `gamepad_count`, `gamepads` and `first_gamepad` read
    // `occupied_` instead, so only `connect` and `disconnect` change what they report.
    std::array<std::optional<GamepadState>, kSlots> pads;

    // Occupies `slot` with a fresh gamepad (or vacates it).
    void connect(std::uint32_t slot);
    void disconnect(std::uint32_t slot);

    TypeIdentity type_id() const override;
    void end_step() override;
    void after_events() override;
    const MouseState& mouse() const override;
    const KeyboardState& keyboard() const override;
    std::uint32_t gamepad_count() const override;
    const GamepadState* gamepad(std::uint32_t slot) const override;
    GamepadState* gamepad_mut(std::uint32_t slot) override;
    std::span<const std::uint32_t> gamepads() const override;
    std::optional<std::uint32_t> first_gamepad() const override;
    std::optional<GamepadDetails> gamepad_details(std::uint32_t slot) const override;

private:
    CallTrace* trace_;
    // Occupied slot numbers, unique and ascending.
    std::vector<std::uint32_t> occupied_;
};

class FakePlatform;

// Polls the platform's pending events. Before the frame numbered `quit_at_frame` (counting from
// 1) it queues a quit event.
class FakeEventLoop final : public EventLoop {
public:
    static constexpr std::string_view kTypeName = "testing::FakeEventLoop";

    explicit FakeEventLoop(FakePlatform& platform) : platform_(platform) {}
    ~FakeEventLoop() override;

    TypeIdentity type_id() const override;
    void run(std::unique_ptr<FrameClosure> frame) override;
    BackendEvent* poll_event() override;

private:
    FakePlatform& platform_;
};

class FakePlatform final : public Platform {
public:
    static constexpr std::string_view kTypeName = "testing::FakePlatform";
    // The ring holds at most 64 pending events; pushing a 65th before a poll calls `anvil::fatal`.
    static constexpr std::size_t kQueueCapacity = 64;

    // The window and input share the platform's trace, so one `CallTrace` sees the calls and drops
    // of all three.
    explicit FakePlatform(CallTrace* trace) : trace(trace), window_(trace), input_(trace) {}

    // Public, so a test may replace or null it; the window and input keep the pointer they were
    // given at construction.
    CallTrace* trace;
    // The run loop's frame (from 1) before which a quit event is queued; 0 for never.
    std::uint64_t quit_at_frame = 0;
    // A run that reaches this many frames stops the program.
    std::uint64_t frame_limit = 1'000'000;

    // Queues an event for the next poll.
    void push_event(FakeEvent::Kind kind);

    // Typed access for tests; `window_mut` and `input_mut` give the same objects through the
    // interfaces.
    FakeWindow& fake_window() { return window_; }
    FakeInput& fake_input() { return input_; }

    TypeIdentity type_id() const override;
    std::unique_ptr<EventLoop> create_event_loop() override;
    void handle_event(BackendEvent& event, bool& quit) override;
    const Window& window() const override;
    Window& window_mut() override;
    const Input& input() const override;
    Input& input_mut() override;

private:
    friend class FakeEventLoop;

    // Destroyed in reverse order: the input first, then the window.
    FakeWindow window_;
    FakeInput input_;
    // Ring storage: `queue_head_` is the next event to poll and `queue_size_` the number pending.
    std::array<FakeEvent, kQueueCapacity> queue_{};
    std::size_t queue_head_ = 0;
    std::size_t queue_size_ = 0;
    // True while a loop from `create_event_loop` is alive; the loop's destructor clears it.
    bool loop_alive_ = false;
};

class FakeAudio final : public AudioEngine {
public:
    static constexpr std::string_view kTypeName = "testing::FakeAudio";

    explicit FakeAudio(CallTrace* trace) : trace_(trace) {}
    ~FakeAudio() override;

    // When set, `update` fails with this text.
    const char* update_error = nullptr;
    // Every bank handed over, in order; loading the bank `failing_bank` fails.
    struct BankLoad {
        std::uint64_t id;
        bool blocking;
        // Byte count of the bank data handed over.
        std::size_t size;
        // Defaulted equality lets tests compare whole load logs.
        friend bool operator==(const BankLoad&, const BankLoad&) = default;
    };
    std::vector<BankLoad> bank_loads;
    // Compared with each id loaded; empty means no load fails.
    std::optional<std::uint64_t> failing_bank;

    TypeIdentity type_id() const override;
    BackendResult<void> update() override;
    BackendResult<void> load_bank(std::uint64_t id, std::span<const std::uint8_t> bytes) override;
    BackendResult<void> load_bank_nonblocking(std::uint64_t id, std::span<const std::uint8_t> bytes) override;
    BackendResult<void> finish_loading_banks() override;
    bool has_bank(std::uint64_t id) const override;
    BackendResult<void> unload_bank(std::uint64_t id) override;
    BackendResult<std::unique_ptr<AudioEventInstance>> create_event_instance(std::string_view path) override;
    BackendResult<std::unique_ptr<AudioEventInstance>> play_one_shot(std::string_view path) override;
    bool event_exists(std::string_view path) const override;
    BackendResult<std::unique_ptr<AudioEventInstance>> play_one_shot_at(std::string_view path, float x,
                                                                        float y) override;
    BackendResult<std::unique_ptr<AudioEventInstance>> play_one_shot_with_attributes(
        std::string_view path, Attributes2d attributes) override;
    BackendResult<void> set_listener_position(float x, float y) override;
    BackendResult<void> set_listener_velocity(float vx, float vy) override;
    BackendResult<void> set_listener_attributes(Attributes2d attributes) override;
    Vec2 listener_position() const override;
    Vec2 listener_velocity() const override;
    BackendResult<std::unique_ptr<AudioBus>> master_bus() override;
    BackendResult<std::unique_ptr<AudioBus>> bus(std::string_view path) override;
    BackendResult<void> set_global_parameter(std::string_view name, float value) override;
    BackendResult<bool> is_playing(std::string_view path) override;
    BackendResult<std::int32_t> instance_count(std::string_view path) override;

private:
    CallTrace* trace_;
    // Loaded bank ids without duplicates, in first-load order; `unload_bank` removes one.
    std::vector<std::uint64_t> banks_;
    // The last values given by the listener setters, returned as they are.
    Vec2 listener_position_;
    Vec2 listener_velocity_;
};

}  // namespace kiln::kle::testing
