// The clipboard builtins over the SDL backend, on an X server (run under Xvfb).
#include <gtest/gtest.h>

#include <memory>

#include "kiln/kle/engine.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "kiln/sdl_backend/backend.hpp"
#include "velmora/runner/api/os.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::os {
namespace {

namespace kle = kiln::kle;

// Opens a hidden 64×64 SDL window so the clipboard calls have a live video backend; without a
// reachable X display, create fails and the assertion prints the rendered error.
TEST(OsClipboard, ThroughTheSdlBackend) {
    auto backend = kiln::sdl_backend::SdlBackend::create(
        "Velmora clipboard test", kle::WindowMode::window(kle::PhysicalSize{64, 64}), kiln::sdl_backend::SdlBackendFlags::Hidden);
    ASSERT_TRUE(backend.has_value()) << backend.error().render();
    kle::testing::CallTrace trace;
    const kle::FrameClock clock(60, 1);
    // The backend is moved into the engine, and audio is a fake that only records into the trace.
    kle::Engine engine(kiln::kla::ProjectSettings{}, kle::MovingAverage(clock), clock, std::move(*backend),
                       std::make_unique<kle::testing::FakeAudio>(&trace));
    host::testing::HostScripts host;
    ASSERT_TRUE(host.add_builtins(os_builtins()).has_value());
    auto run = [&](std::string_view source) {
        // Each script runs inside lend, which is how the clipboard builtins reach this engine
        // through the host context.
        return lend<kle::Engine>(host.cx(), engine, [&] { return host.run(source); });
    };
    // The non-ASCII character checks that multi-byte text survives the round trip unchanged.
    EXPECT_EQ(run(R"(clipboard_set_text("copied é text"); print(clipboard_get_text());)"), "copied é text\n");
    // An empty string reads back as empty, with no error and no leftover text.
    EXPECT_EQ(run(R"(clipboard_set_text(""); print("[" + clipboard_get_text() + "]");)"), "[]\n");
}

}  // namespace
}  // namespace velmora::runner::api::os
