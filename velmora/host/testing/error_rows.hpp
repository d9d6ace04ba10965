#pragma once
// Tables of host errors and the texts they must print, for error tests (GoogleTest only).
//
//   check_error_texts({
//       error_row(InvalidId("Font"), "invalid asset id, required Font", "InvalidId(\"Font\")"),
//   });

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/host/host_error.hpp"

namespace velmora::host::testing {

struct ErrorRow {
    std::string message;
    std::string debug;
    std::string expected_message;
    std::string expected_debug;
};

template <class E>
ErrorRow error_row(const E& e, std::string message, std::string debug) {
    return {message_text(e), debug_text_of(e), std::move(message), std::move(debug)};
}

inline void check_error_texts(const std::vector<ErrorRow>& rows) {
    for (const ErrorRow& r : rows) {
        SCOPED_TRACE(r.expected_debug);
        EXPECT_EQ(r.message, r.expected_message);
        EXPECT_EQ(r.debug, r.expected_debug);
    }
}

}  // namespace velmora::host::testing
