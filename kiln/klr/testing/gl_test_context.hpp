#pragma once
// Renderer tests on a real OpenGL context: one hidden offscreen window per test program (SDL's
// offscreen driver, Mesa llvmpipe), a fresh renderer per test, and wrappers that count and
// record the calls reaching GL through the renderer's function table.
//
//   auto renderer = kiln::klr::testing::make_renderer();
//   kiln::klr::testing::CallLog<&GlFunctions::enable> enables(renderer->context());
//   ...
//   EXPECT_EQ(enables.count(), 1u);

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "kiln/interfaces/window.hpp"
#include "kiln/klr/gl_renderer.hpp"

namespace kiln::klr::testing {

// The window is this many pixels a side.
inline constexpr std::uint32_t kWindowSize = 64;

// The test program's window, opened on first use; its context stays current.
const kle::Window& test_window();

// A function table loaded from the test window's context.
std::shared_ptr<GlFunctions> load_functions();

// A renderer on the test window's context with `initial` applied.
std::shared_ptr<GlRenderer> make_renderer(const PipelineState& initial = PipelineState::initial());

// Replaces one entry of a function table for its lifetime: every call is recorded (its
// arguments) and then passed on to GL, or to `replacement` when one is set.
template <auto Field>
class CallLog;

template <class R, class... A, R (*GlFunctions::*Field)(A...)>
class CallLog<Field> {
public:
    using Args = std::tuple<std::decay_t<A>...>;

    explicit CallLog(const GlContext& context) : CallLog(*context.gl) {}
    explicit CallLog(GlFunctions& gl) : gl_(gl), saved_(gl.*Field) {
        original_ = saved_;
        calls_.clear();
        replacement_ = nullptr;
        gl.*Field = &call;
    }
    ~CallLog() {
        gl_.*Field = saved_;
        replacement_ = nullptr;
    }
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    std::size_t count() const { return calls_.size(); }
    const std::vector<Args>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    void replace_with(std::function<R(A...)> replacement) { replacement_ = std::move(replacement); }
    R call_original(A... args) const { return original_(args...); }

private:
    static R call(A... args) {
        calls_.emplace_back(args...);
        if (replacement_) return replacement_(args...);
        return original_(args...);
    }

    GlFunctions& gl_;
    R (*saved_)(A...);
    static inline R (*original_)(A...) = nullptr;
    static inline std::vector<Args> calls_;
    static inline std::function<R(A...)> replacement_;
};

// An RGBA pixel of a read-back image; row 0 is the top.
std::array<std::uint8_t, 4> pixel_at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                     std::uint32_t y);

}  // namespace kiln::klr::testing
