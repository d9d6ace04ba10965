#include "anvil/util/own_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace anvil::util {
namespace {

// What a stopped process left is told by its name alone: the file's name, ".<kind>-", a process
// id, "-" and a count. Anything else, however alike, is someone else's.
TEST(OwnFile, TheNamesOfOwnFilesAreToldFromEveryOtherName) {
    const std::string own = own_name("game.old.sav", "tmp");
    EXPECT_TRUE(own.starts_with("game.old.sav.tmp-"));
    EXPECT_NE(own_name("game.old.sav", "tmp"), own);

    struct Case {
        std::string candidate;
        bool own;
    };
    const std::vector<Case> cases = {
        {own, true},
        {"game.old.sav.tmp-1-0", true},
        {"game.old.sav.tmp-4242-17", true},
        {"game.old.sav.tmp-", false},
        {"game.old.sav.tmp-1", false},
        {"game.old.sav.tmp-1-", false},
        {"game.old.sav.tmp--1", false},
        {"game.old.sav.tmp-1-2-3", false},
        {"game.old.sav.tmp-1-2.bak", false},
        {"game.old.sav.tmp-x-2", false},
        {"game.old.sav.tmp-+1-2", false},
        {"game.old.sav.stale-1-2", false},
        {"game.old.sav.tmpx-1-2", false},
        {"game.old.sav-1-2", false},
        {"game.old.sav", false},
        {"xgame.old.sav.tmp-1-2", false},
        {"game.new.sav.tmp-1-2", false},
        {"game.old.sav.tmp-1-2/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_own_name(c.candidate, "game.old.sav", "tmp"), c.own) << c.candidate;

    // A long name keeps only its start, not cut inside a character, as the names it gives do.
    const std::string long_name = std::string(199, 'a') + "\xC3\xA9" + std::string(60, 'b');
    const std::string long_own = own_name(long_name, "tmp");
    EXPECT_TRUE(long_own.starts_with(std::string(199, 'a') + ".tmp-")) << long_own;
    EXPECT_TRUE(is_own_name(long_own, long_name, "tmp"));
    EXPECT_FALSE(is_own_name(long_name + ".tmp-1-2", long_name, "tmp"));
}

}  // namespace
}  // namespace anvil::util
