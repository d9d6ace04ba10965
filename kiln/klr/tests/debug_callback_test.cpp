// The GL debug callback called as a driver would: names, levels and forms of the lines, the
// rate limit per digit-insensitive message, and the call stack of HIGH messages.

#include <gtest/gtest.h>

#include <string>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/klr/debug.hpp"
#include "kiln/klr/log.hpp"

namespace kiln::klr {
namespace {

using anvil::test_support::LogCapture;

// Its address is passed as the callback's user parameter. The callback reads the bool through it
// to decide whether HIGH messages get a call stack.
const bool kCapture = true;

// Calls the callback directly, as a driver would, with the length taken from the string.
void send(GLenum source, GLenum type, GLuint id, GLenum severity, const std::string& message,
          const void* user = nullptr) {
    debug_message_callback(source, type, id, severity, static_cast<GLsizei>(message.size()), message.c_str(), user);
}

// All 1001 messages differ only in digits and share one fingerprint. Only the first (x0) and the
// 1001st (x1000) are logged; the number after x counts earlier messages with that fingerprint.
TEST(DebugCallback, ThousandAndOneDigitVariedErrorsLogTwoLines) {
    LogCapture capture(debug_log());
    for (int i = 0; i <= 1000; ++i)
        send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1282, GL_DEBUG_SEVERITY_HIGH,
             "GL_INVALID_OPERATION in glDrawElements(buffer " + std::to_string(i * 7) + " is mapped)");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u) << capture.text();
    EXPECT_EQ(lines[0], "error api, ERROR, 1282 x0: GL_INVALID_OPERATION in glDrawElements(buffer 0 is mapped)");
    EXPECT_EQ(lines[1], "error api, ERROR, 1282 x1000: GL_INVALID_OPERATION in glDrawElements(buffer 7000 is mapped)");
}

// Six sends, five lines. The "!" variant differs by a non-digit and is logged, while the last send
// differs from the first only in digits and is counted instead.
TEST(DebugCallback, SourceTypeAndIdSeparateTheCounts) {
    LogCapture capture(debug_log());
    const std::string text = "a message counted per source, type and id";
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_LOW, text);
    send(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_LOW, text);
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PORTABILITY, 1, GL_DEBUG_SEVERITY_LOW, text);
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 2, GL_DEBUG_SEVERITY_LOW, text);
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_LOW, text + "!");
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_LOW, "9" + text + "42");  // counted
    EXPECT_EQ(capture.lines().size(), 5u) << capture.text();
}

// HIGH logs as error, MEDIUM as warning, LOW as info and NOTIFICATION as debug. Warning and info
// lines put a space after x. An unrecognised source is named OTHER.
TEST(DebugCallback, SeveritiesChooseLevelAndForm) {
    LogCapture capture(debug_log());
    send(GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, 5, GL_DEBUG_SEVERITY_MEDIUM, "medium one");
    send(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 6, GL_DEBUG_SEVERITY_LOW, "low one");
    send(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 7, GL_DEBUG_SEVERITY_NOTIFICATION, "note one");
    send(0x1234, GL_DEBUG_TYPE_ERROR, 8, GL_DEBUG_SEVERITY_HIGH, "high one");
    // Types that are never logged.
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 9, GL_DEBUG_SEVERITY_HIGH, "other type");
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PUSH_GROUP, 9, GL_DEBUG_SEVERITY_HIGH, "push");
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_POP_GROUP, 9, GL_DEBUG_SEVERITY_HIGH, "pop");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u) << capture.text();
    EXPECT_EQ(lines[0], "warning WINDOW SYSTEM, DEPRECATED_BEHAVIOR, 5 x 0: medium one");
    EXPECT_EQ(lines[1], "info THIRD PARTY, UNDEFINED_BEHAVIOR, 6 x 0: low one");
    EXPECT_EQ(lines[2], "debug APPLICATION, MARKER, 7 x0: note one");
    EXPECT_EQ(lines[3], "error OTHER, ERROR, 8 x0: high one");
}

// The capture flag adds stack lines only after a HIGH message. The MEDIUM one sent with the same
// flag is still the last line.
TEST(DebugCallback, HighMessagesCarryACallStackWhenAsked) {
    LogCapture capture(debug_log());
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 11, GL_DEBUG_SEVERITY_HIGH, "stacked high", &kCapture);
    send(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 12, GL_DEBUG_SEVERITY_MEDIUM, "stackless medium", &kCapture);
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 4u) << capture.text();
    EXPECT_EQ(lines[0], "error api, ERROR, 11 x0: stacked high");
    // Stack frames are numbered from 0.
    EXPECT_NE(lines[1].find("0:"), std::string::npos);  // the first frame
    EXPECT_EQ(lines.back(), "warning api, ERROR, 12 x 0: stackless medium");
}

// The fingerprint depends on source, type, id and message, with each digit run ignored whatever
// its length ("12" matches "7", and "4" matches "100"), but a letter in place of digits counts.
TEST(DebugCallback, FingerprintsIgnoreOnlyDigits) {
    EXPECT_EQ(debug_fingerprint(1, 2, 3, "buffer 12 of 4"), debug_fingerprint(1, 2, 3, "buffer 7 of 100"));
    EXPECT_NE(debug_fingerprint(1, 2, 3, "buffer 12 of 4"), debug_fingerprint(1, 2, 3, "buffer x of 4"));
    EXPECT_NE(debug_fingerprint(1, 2, 3, "m"), debug_fingerprint(1, 2, 4, "m"));
    EXPECT_NE(debug_fingerprint(1, 2, 3, "m"), debug_fingerprint(2, 2, 3, "m"));
    EXPECT_NE(debug_fingerprint(1, 2, 3, "m"), debug_fingerprint(1, 3, 3, "m"));
}

// 0x0500 to 0x0506 have names, and the next code already falls back to UNKNOWN.
TEST(GlErrorNames, CoverTheSevenCodes) {
    EXPECT_EQ(gl_error_name(0x0500), "INVALID_ENUM");
    EXPECT_EQ(gl_error_name(0x0501), "INVALID_VALUE");
    EXPECT_EQ(gl_error_name(0x0502), "INVALID_OPERATION");
    EXPECT_EQ(gl_error_name(0x0503), "STACK_OVERFLOW");
    EXPECT_EQ(gl_error_name(0x0504), "STACK_UNDERFLOW");
    EXPECT_EQ(gl_error_name(0x0505), "OUT_OF_MEMORY");
    EXPECT_EQ(gl_error_name(0x0506), "INVALID_FRAMEBUFFER_OPERATION");
    EXPECT_EQ(gl_error_name(0x0507), "UNKNOWN");
}

}  // namespace
}  // namespace kiln::klr
