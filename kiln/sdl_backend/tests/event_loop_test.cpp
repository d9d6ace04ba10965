// The event loop and the split of events between the window and the input part, with events
// pushed into SDL's queue.

#include <gtest/gtest.h>

#include <memory>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/sdl_backend/backend.hpp"
#include "kiln/sdl_backend/log.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"
#include "kiln/sdl_backend/tests/sdl_events.hpp"

namespace kiln::sdl_backend {
namespace {

// Each test opens a hidden 64×64 offscreen backend and its event loop, then drains whatever SDL
// queued while creating the window.
class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = testing::open_offscreen_backend(64, 64, SdlBackendFlags::Hidden);
        loop_ = backend_->create_event_loop();
        // Whatever SDL queued at creation (window events) is not part of the test.
        while (loop_->poll_event() != nullptr) {
        }
    }

    // SDL_PushEvent returns 1 when the event was queued; otherwise SDL's error text is shown.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Polls and handles every queued event; returns how many there were.
    int pump(bool& quit) {
        int count = 0;
        // Every polled event goes through handle_event, which splits it between the window and
        // input parts and may set quit.
        while (kle::BackendEvent* event = loop_->poll_event()) {
            backend_->handle_event(*event, quit);
            ++count;
        }
        return count;
    }

    std::unique_ptr<SdlBackend> backend_;
    std::unique_ptr<kle::EventLoop> loop_;
};

// One SDL_QUIT gives one handled event, quit set, and one trace line in the window log.
TEST_F(EventLoopTest, QuitEventSetsQuit) {
    anvil::test_support::LogCapture log(window_log());
    SDL_Event quit_event{};
    quit_event.type = SDL_QUIT;
    push(quit_event);
    bool quit = false;
    EXPECT_EQ(pump(quit), 1);
    EXPECT_TRUE(quit);
    EXPECT_EQ(log.text(), "trace quit request given\n");
}

// Text input is started and one key and its text are handled first, so the test can show that the
// close event leaves the keyboard record and typed text as they were.
TEST_F(EventLoopTest, CloseRequestDuringTextInputSetsQuitAndLeavesInputAlone) {
    ASSERT_TRUE(backend_->window_mut().start_text_input(kle::PhysicalSize{0, 0}, kle::PhysicalSize{0, 0}));
    push(testing::key_event(SDLK_a, true));
    push(testing::text_event("a"));
    bool quit = false;
    pump(quit);
    ASSERT_FALSE(quit);
    const kle::KeyboardState before = backend_->input().keyboard();

    // The close event carries the backend window's id so that it is aimed at this window.
    push(testing::window_event(SDL_WINDOWEVENT_CLOSE, SDL_GetWindowID(backend_->sdl_window().sdl_window())));
    EXPECT_EQ(pump(quit), 1);
    EXPECT_TRUE(quit);
    EXPECT_EQ(backend_->input().keyboard().keys, before.keys);
    EXPECT_EQ(backend_->input().keyboard().text, "a");
}

// Three events are handled, but the log has one line, for the density of 1 that the offscreen
// window reports.
TEST_F(EventLoopTest, WindowEventsRefreshThePixelDensity) {
    anvil::test_support::LogCapture log(window_log());
    bool quit = false;
    push(testing::window_event(SDL_WINDOWEVENT_SIZE_CHANGED));
    push(testing::window_event(SDL_WINDOWEVENT_DISPLAY_CHANGED));
    push(testing::window_event(SDL_WINDOWEVENT_FOCUS_GAINED));  // goes to the input part, which ignores it
    EXPECT_EQ(pump(quit), 3);
    EXPECT_FALSE(quit);
    EXPECT_EQ(backend_->window().pixel_density(), 1.0f);
    EXPECT_EQ(log.text(), "trace pixel_density updated to `1`\n");
}

TEST_F(EventLoopTest, InputEventsReachTheInputPart) {
    bool quit = false;
    push(testing::key_event(SDLK_RETURN, true, KMOD_LCTRL));
    push(testing::motion_event(12, 34));
    push(testing::mouse_button_event(SDL_BUTTON_MIDDLE, true));
    push(testing::wheel_event(0.0f, -2.5f));
    push(testing::text_event("hé"));
    EXPECT_EQ(pump(quit), 5);
    const kle::Input& input = backend_->input();
    // keys[2] is SDLK_RETURN's engine key, and buttons[2] is the middle mouse button's slot.
    EXPECT_TRUE(input.keyboard().keys[2].pressed());
    EXPECT_EQ(input.keyboard().modifiers, kle::kModifierControl);
    EXPECT_EQ(input.mouse().position, (kle::Vec2{12, 34}));
    EXPECT_TRUE(input.mouse().buttons[2].pressed());
    EXPECT_EQ(input.mouse().wheel, (kle::Vec2{0.0f, -2.5f}));
    EXPECT_EQ(input.keyboard().text, "hé");
}

TEST_F(EventLoopTest, DrainsAThousandQueuedEventsInOrder) {
    // Each motion event carries its index as x, so the polled x values show queue order.
    for (int i = 0; i < 1000; ++i) push(testing::motion_event(i, -i));
    int count = 0;
    while (kle::BackendEvent* event = loop_->poll_event()) {
        auto* sdl = kle::downcast<SdlEvent>(*event);
        ASSERT_NE(sdl, nullptr);
        ASSERT_EQ(sdl->event.type, SDL_MOUSEMOTION);
        EXPECT_EQ(sdl->event.motion.x, count);
        ++count;
    }
    EXPECT_EQ(count, 1000);
    // Once drained, further polls keep returning null.
    EXPECT_EQ(loop_->poll_event(), nullptr);
}

TEST_F(EventLoopTest, DropEventTextIsFreedWithTheSlot) {
    // A dropped file's name belongs to the event; the slot frees it when the next poll replaces it
    // (a leak or double free shows under the sanitizers).
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // SDL_strdup gives the heap copy the event is to own.
    drop.drop.file = SDL_strdup("/tmp/dropped.txt");
    push(drop);
    bool quit = false;
    EXPECT_EQ(pump(quit), 1);
    EXPECT_EQ(loop_->poll_event(), nullptr);
}

// A frame closure that drains the loop on each call, counts frames and asks to stop when the count
// reaches stop_after; its destructor marks that the loop has released it.
class CountingFrame final : public kle::FrameClosure {
public:
    CountingFrame(int* frames, bool* dropped, int stop_after) : frames_(frames), dropped_(dropped), stop_after_(stop_after) {}
    ~CountingFrame() override { *dropped_ = true; }
    bool operator()(kle::EventLoop& loop) override {
        while (loop.poll_event() != nullptr) {
        }
        // With stop_after 3, the calls return false, false, then true.
        return ++*frames_ == stop_after_;
    }

private:
    int* frames_;
    bool* dropped_;
    int stop_after_;
};

TEST_F(EventLoopTest, RunCallsTheFrameUntilItAsksToStop) {
    int frames = 0;
    bool dropped = false;
    loop_->run(std::make_unique<CountingFrame>(&frames, &dropped, 3));
    EXPECT_EQ(frames, 3);
    // dropped shows that run destroyed the closure before returning.
    EXPECT_TRUE(dropped);
}

// exists() tracks whether a loop is alive: resetting loop_ clears it, so a new loop can be made
// afterwards.
TEST_F(EventLoopTest, ANewLoopAfterTheFirstIsDropped) {
    EXPECT_TRUE(SdlEventLoop::exists());
    loop_.reset();
    EXPECT_FALSE(SdlEventLoop::exists());
    loop_ = backend_->create_event_loop();
    EXPECT_TRUE(SdlEventLoop::exists());
}

using EventLoopDeathTest = EventLoopTest;

TEST_F(EventLoopDeathTest, ASecondLiveLoopStopsTheProgram) {
    // The threadsafe style re-runs the test binary for the child, so the dying process starts
    // without the parent's SDL threads and state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(backend_->create_event_loop(), "an SDL event loop was created while another is alive");
}

// An event whose type is not SdlEvent, used to reach handle_event's check on the event type.
struct ForeignEvent final : kle::BackendEvent {
    static constexpr std::string_view kTypeName = "ForeignEvent";
    kle::TypeIdentity type_id() const override { return kle::type_identity_of<ForeignEvent>(); }
};

TEST_F(EventLoopDeathTest, AnEventOfAnotherBackendStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ForeignEvent foreign;
    bool quit = false;
    // The message is a regular expression, so the question mark is escaped.
    EXPECT_DEATH(backend_->handle_event(foreign, quit), "non-sdl backend event given\\?");
}

}  // namespace
}  // namespace kiln::sdl_backend
