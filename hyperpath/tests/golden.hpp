#pragma once
// Compares a text with a golden file under tests/golden/ (tests run in the component's folder);
// VELMORA_UPDATE_GOLDEN=1 rewrites the file instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hyperpath::testing {

inline void expect_golden(const std::string& file, const std::string& actual) {
    const std::string path = "tests/golden/" + file;
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << path;
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), actual) << "golden file " << path << " differs";
}

}  // namespace hyperpath::testing
