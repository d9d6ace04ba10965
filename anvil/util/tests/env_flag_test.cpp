/*
 * Checks how an environment variable's text is read as a switch. The pure parser
 * env_flag_value_is_on decides each text value, and env_flag applies it to whatever the named
 * variable holds, with an unset variable reading as off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "anvil/util/env_flag.hpp"

using anvil::util::env_flag;
using anvil::util::env_flag_value_is_on;

TEST(EnvFlag, OnlyOneAndTrueInAnyCaseSwitchOn) {
    struct Case {
        std::string_view value;
        bool on;
    };
    const Case cases[] = {
        {"1", true},
        {"true", true},
        {"TRUE", true},
        {"True", true},
        {"tRuE", true},
        {"  1\n", true},
        {"\ttrue ", true},
        {"\u3000true\u00a0", true},  // Unicode white space is trimmed too
        {"", false},
        {"   ", false},
        {"0", false},
        {"2", false},
        {"yes", false},
        {"on", false},
        {"11", false},
        {"t rue", false},
        {"true1", false},
        {"1\xff", false},      // not UTF-8
        {"\xc3\x28true", false},
        {"tru\xc3\xa9", false},
    };
    // The value is quoted in the failure message so that leading and trailing white space stays
    // visible.
    for (const Case& c : cases) EXPECT_EQ(env_flag_value_is_on(c.value), c.on) << '"' << c.value << '"';
}

TEST(EnvFlag, ReadsTheEnvironment) {
    const char* name = "ANVIL_ENV_FLAG_TEST_VARIABLE";
    // Unsetting first makes the test start from an absent variable, whatever the surrounding
    // environment holds.
    unsetenv(name);
    EXPECT_FALSE(env_flag(name));
    setenv(name, " True ", 1);
    EXPECT_TRUE(env_flag(name));
    setenv(name, "false", 1);
    EXPECT_FALSE(env_flag(name));
    unsetenv(name);
}
