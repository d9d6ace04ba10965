/*
 * Checks MetaPath::make, which accepts a path only when its last real component ends in the
 * case-sensitive `.meta.toml` with something before it. Trailing slashes and `.` components are
 * skipped when finding that component, but path() still returns the text exactly as given. It also
 * checks the data paths derived from a meta path and its debug text.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/kla/meta_path.hpp"

using namespace kiln::kla;

TEST(MetaPath, RecognisesMetaFilesByTheirLastComponent) {
    const struct {
        const char* path;
        const char* asset_name;  // null: no meta path
    } cases[] = {
        {"hero.meta.toml", "hero"},
        {"sprites/hero.meta.toml", "hero"},
        {"..meta.toml", "."},
        {"a.b.meta.toml", "a.b"},
        {"sprites/hero.meta.toml/", "hero"},
        {"sprites/./hero.meta.toml/.", "hero"},
        {".meta.toml", nullptr},
        {"dir/.meta.toml", nullptr},
        {"hero.META.toml", nullptr},
        {"hero.meta.TOML", nullptr},
        {"hero.toml", nullptr},
        {"hero.meta", nullptr},
        {"hero.meta.toml.bak", nullptr},
        {"dir.meta.toml/x.png", nullptr},
        {"dir/..", nullptr},
        {"", nullptr},
        {"/", nullptr},
    };
    for (const auto& c : cases) {
        auto r = MetaPath::make(c.path);
        if (!c.asset_name) {
            EXPECT_FALSE(r.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.path;
        EXPECT_EQ(r->asset_name(), c.asset_name) << c.path;
        EXPECT_EQ(r->path(), c.path);
    }
}

TEST(MetaPath, DataPathsLieBesideTheMetaFile) {
    // The data file sits in the meta file's folder and is named from the file name up to its first
    // dot plus the extension. So `a.b.meta.toml` with `png` gives `a.png`, although its asset name
    // is `a.b`. The extension may itself contain a dot, as `strings.bank` does.
    const struct {
        const char* meta;
        const char* ext;
        const char* data;
    } cases[] = {
        {"sprites/hero.meta.toml", "png", "sprites/hero.png"},
        {"hero.meta.toml", "png", "hero.png"},
        {"banks/Master.meta.toml", "strings.bank", "banks/Master.strings.bank"},
        {"banks/Master.strings.meta.toml", "strings.bank", "banks/Master.strings.bank"},
        {"fx/big.boom.meta.toml", "png", "fx/big.png"},
        {"a.b.meta.toml", "png", "a.png"},
        {"/abs/root/x.meta.toml", "ktx2", "/abs/root/x.ktx2"},
        {"sprites/hero.meta.toml/", "png", "sprites/hero.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(MetaPath::make(c.meta)->data_path(c.ext), c.data) << c.meta;
}

TEST(MetaPath, DebugRenderingQuotesAndEscapes) {
    EXPECT_EQ(MetaPath::make("tiled/rooms/Setup/rm_menu.meta.toml")->debug(),
              R"(MetaPath("tiled/rooms/Setup/rm_menu.meta.toml"))");
    // debug() escapes backslashes and double quotes inside the quoted path; the error type's debug
    // text is just its bare name.
    EXPECT_EQ(MetaPath::make(R"(a\b "q".meta.toml)")->debug(), R"(MetaPath("a\\b \"q\".meta.toml"))");
    EXPECT_EQ(MetaPathErr::debug(), "MetaPathErr");
}
