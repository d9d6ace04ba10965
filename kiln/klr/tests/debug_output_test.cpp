// Debug output on a real context: KILN_OPENGL_DEBUG, messages GL itself delivers, a second
// installation, and draining GL errors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "kiln/klr/debug.hpp"
#include "kiln/klr/log.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using anvil::test_support::LogCapture;
using testing::make_renderer;

// Counts calls to the replacement get_error. It is global because that lambda captures nothing.
std::size_t get_error_calls = 0;

using anvil::test_support::ScopedEnv;

// Debug output is on for every renderer, but synchronous output and the call-stack flag follow the
// variable. Destroying the renderer turns output off and clears the callback.
TEST(DebugOutput, KilnOpenglDebugMakesOutputSynchronousWithCallStacks) {
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    // The variable is trimmed of whitespace and read without case, so " TRUE " and "\tTrUe\n"
    // count. "yes" and "2" do not.
    const Case cases[] = {
        {"1", true},  {"true", true},   {" TRUE ", true}, {"\tTrUe\n", true}, {"yes", false},
        {"0", false}, {"false", false}, {"", false},      {"2", false},       {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const ScopedEnv env("KILN_OPENGL_DEBUG", c.value);
        auto renderer = make_renderer();
        const GlFunctions& gl = renderer->context().functions();
        EXPECT_EQ(gl.is_enabled(GL_DEBUG_OUTPUT), GL_TRUE);
        EXPECT_EQ(gl.is_enabled(GL_DEBUG_OUTPUT_SYNCHRONOUS), c.on ? GL_TRUE : GL_FALSE);
        void* callback = nullptr;
        void* user = nullptr;
        gl.get_pointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
        gl.get_pointerv(GL_DEBUG_CALLBACK_USER_PARAM, &user);
        EXPECT_EQ(callback, reinterpret_cast<void*>(&debug_message_callback));
        ASSERT_NE(user, nullptr);
        // The user parameter is the same flag that debug_callback_test passes by hand, so stacks
        // follow the variable.
        EXPECT_EQ(*static_cast<const bool*>(user), c.on);

        // A copy of the shared table keeps it alive for the queries made after the renderer is
        // gone.
        const auto table = renderer->context().gl;
        renderer.reset();
        EXPECT_EQ(table->is_enabled(GL_DEBUG_OUTPUT), GL_FALSE);
        table->get_pointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
        EXPECT_EQ(callback, nullptr);
    }
}

// With output synchronous, messages GL delivers pass through the callback before the insert
// returns. The three MEDIUM ones differ only in digits, so only frame 0 is logged.
TEST(DebugOutput, MessagesFromGlReachTheLog) {
    const ScopedEnv env("KILN_OPENGL_DEBUG", "1");
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    LogCapture capture(debug_log());
    for (int i = 0; i < 3; ++i) {
        const std::string text = "frame " + std::to_string(i) + " took too long";
        gl.debug_message_insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PERFORMANCE, 77, GL_DEBUG_SEVERITY_MEDIUM,
                                static_cast<GLsizei>(text.size()), text.c_str());
    }
    // A length of -1 tells GL that the message is null-terminated.
    gl.debug_message_insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 78, GL_DEBUG_SEVERITY_HIGH, -1,
                            "a high one from the application");
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 3u) << capture.text();
    EXPECT_EQ(lines[0], "warning APPLICATION, PERFORMANCE, 77 x 0: frame 0 took too long");
    EXPECT_EQ(lines[1], "error APPLICATION, ERROR, 78 x0: a high one from the application");
    EXPECT_NE(lines[2].find("0:"), std::string::npos);  // the call stack follows
}

// The threadsafe style re-runs the test binary for the child, so the child opens its own window. A
// second install on a context that already has the callback is fatal.
TEST(DebugOutput, ASecondInstallationOnOneContextStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const auto renderer = make_renderer();
            install_debug_output(renderer->context().functions());
        },
        "already installed");
}

TEST(GlErrors, AreDrainedAndLoggedByName) {
    // A table of its own: no renderer, so no debug callback adds lines.
    const auto gl = testing::load_functions();
    // Drains errors left on the shared context by earlier tests, so the first call finds none.
    while (gl->get_error() != GL_NO_ERROR) {
    }
    LogCapture capture(debug_log());
    EXPECT_FALSE(log_gl_errors(*gl));
    // 0xDEAD is no capability, which gives INVALID_ENUM, and a negative width below gives
    // INVALID_VALUE. Each log_gl_errors call drains everything pending and returns true only if it
    // found something.
    gl->enable(0xDEAD);
    EXPECT_TRUE(log_gl_errors(*gl));
    EXPECT_FALSE(log_gl_errors(*gl));
    gl->viewport(0, 0, -1, 1);
    EXPECT_TRUE(log_gl_errors(*gl));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"error INVALID_ENUM", "error INVALID_VALUE"}));

    // Several pending errors (drivers may keep one per kind), and codes without a name.
    capture.clear();
    // log_gl_errors calls through this same table, so it sees the replacement.
    testing::CallLog<&GlFunctions::get_error> get_error(*gl);
    // Three errors and then no error. The min keeps later calls at index 3, so they keep getting
    // GL_NO_ERROR.
    static const GLenum pending[] = {0x0506, 0x0505, 0x0507, GL_NO_ERROR};
    get_error.replace_with([] { return pending[std::min<std::size_t>(get_error_calls++, 3)]; });
    EXPECT_TRUE(log_gl_errors(*gl));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"error INVALID_FRAMEBUFFER_OPERATION", "error OUT_OF_MEMORY",
                                                         "error UNKNOWN"}));
    // A driver that never stops reporting does not hang the caller.
    get_error.replace_with([] { return GLenum{GL_OUT_OF_MEMORY}; });
    // The replacement never returns GL_NO_ERROR, yet the call returns after fewer than 100
    // queries.
    EXPECT_TRUE(log_gl_errors(*gl));
    EXPECT_LT(get_error.count(), 100u);
}

}  // namespace
}  // namespace kiln::klr
