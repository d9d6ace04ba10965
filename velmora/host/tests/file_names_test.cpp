/*
 * Table-driven tests of the path name helpers. Each case runs a path through `path_file_name`,
 * `path_file_stem`, `path_extension` or `path_change_extension`, and a mismatch reports the path
 * that caused it. The cases show that forward and backward slashes both act as separators and that
 * trailing separators and "." components are skipped. They also show that "..", empty and
 * root-only paths yield no name.
 */
#include "velmora/host/file_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::host {
namespace {

std::string name_or_none(std::string_view path) {
    auto n = path_file_name(path);
    return n ? std::string(*n) : "<none>";
}

TEST(FileNames, NameOfEachPathForm) {
    struct Case {
        std::string_view path;
        std::string_view name;
    };
    // Worked cases: "a/b/" gives "b" because the trailing slash is dropped, and "a/." gives "a"
    // because the "." is skipped. ".profile" and "..x" keep their leading dots as part of the
    // name, since only a whole ".." component means the parent.
    const Case cases[] = {
        {"a/b/", "b"},          {"a\\b\\", "b"},      {"a/..", "<none>"},   {"a\\..", "<none>"},
        {"", "<none>"},         {"/", "<none>"},      {"\\", "<none>"},     {".", "<none>"},
        {"./", "<none>"},       {"..", "<none>"},     {"/.", "<none>"},     {"a/.", "a"},
        {"a/./", "a"},          {"a//b", "b"},        {"a/b\\c.txt", "c.txt"}, {".profile", ".profile"},
        {"./x", "x"},           {"/abs/file.json", "file.json"}, {"a/b.", "b."}, {"..x", "..x"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_or_none(c.path), c.name) << c.path;
}

TEST(FileNames, StemAndExtension) {
    struct Case {
        std::string_view path;
        std::string_view stem;
        std::string_view ext;  // "<none>" when there is none
    };
    const Case cases[] = {
        {"data/items.json", "items", "json"}, {".profile", ".profile", "<none>"}, {"a.", "a", ""},
        {"a.b.c", "a.b", "c"},                {"..x", ".", "x"},                   {"a/b/", "b", "<none>"},
        {"x\\y.bin", "y", "bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_file_stem(c.path).value_or("<none>"), c.stem) << c.path;
        EXPECT_EQ(path_extension(c.path).value_or("<none>"), c.ext) << c.path;
    }
    EXPECT_FALSE(path_file_stem("a/..").has_value());
    EXPECT_FALSE(path_file_stem("").has_value());
}

TEST(FileNames, ChangeExtension) {
    struct Case {
        std::string_view path, ext, result;
    };
    // The new extension is appended after a dot as given, so ".png" yields "a/b..png". Paths with
    // no file name ("a/..", "", "/") come back unchanged, and "a/b/" loses its trailing slash.
    const Case cases[] = {
        {"a/b.txt", "png", "a/b.png"},   {"a/b.txt", "", "a/b"},          {"a/b.txt", ".png", "a/b..png"},
        {".profile", "txt", ".profile.txt"}, {"a\\b.txt", "png", "a\\b.png"}, {"a\\b.txt", "", "a\\b"},
        {"a/b/", "png", "a/b.png"},      {"a/b/.", "png", "a/b.png"},     {"a/..", "png", "a/.."},
        {"", "png", ""},                 {"/", "png", "/"},               {"a.", "x", "a.x"},
        {"noext", "png", "noext.png"},   {"a.b.c", "d", "a.b.d"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_change_extension(c.path, c.ext), c.result) << c.path << " " << c.ext;
}

}  // namespace
}  // namespace velmora::host
