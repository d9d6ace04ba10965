#pragma once
// What a folder holds, for tests that must show that something outside the place they work in
// stayed as it was: every entry below it, links not followed, with its kind and contents.
//
//   const auto before = anvil::test_support::folder_snapshot(outside);
//   ... work that must not reach `outside` ...
//   EXPECT_EQ(anvil::test_support::folder_snapshot(outside), before);

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace anvil::test_support {

// Each entry below `root` by its path relative to `root`: "folder", "link to <target>" or
// "file: <bytes>". The folder `skip`, when given, is listed as an entry but not entered.
inline std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& root,
                                                          const std::filesystem::path& skip = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::vector<fs::path> folders = {root};
    while (!folders.empty()) {
        const fs::path folder = folders.back();
        folders.pop_back();
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            const std::string key = e.path().lexically_relative(root).native();
            const fs::file_status st = e.symlink_status();
            if (fs::is_symlink(st)) {
                out[key] = "link to " + fs::read_symlink(e.path()).native();
            } else if (fs::is_directory(st)) {
                out[key] = "folder";
                if (e.path() != skip) folders.push_back(e.path());
            } else {
                std::ifstream in(e.path(), std::ios::binary);
                out[key] = "file: " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
    }
    return out;
}

}  // namespace anvil::test_support
