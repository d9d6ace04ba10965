// The test program's entry: either one of the registered child bodies (when run again by a test
// with "--velmora-child=<name>"), or the tests.
#include <gtest/gtest.h>

#include "velmora/app/testing/app_testing.hpp"

int main(int argc, char** argv) {
    if (auto code = velmora::app::testing::run_child_if_requested(argc, argv)) return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
