#pragma once
// Golden files for tests: long expected texts (dumps, rendered reports) kept beside the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace anvil::test_support {

// The source tree's root, as CTest hands it to every test ("." when run by hand from there).
inline std::string source_dir() {
    const char* dir = std::getenv("VELMORA_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Compares `actual` with the golden file; VELMORA_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden(const std::string& path, const std::string& actual) {
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream probe(path);
    ASSERT_TRUE(probe.good()) << "missing golden file " << path;
    EXPECT_EQ(read_file(path), actual) << "golden file " << path << " differs";
}

}  // namespace anvil::test_support
