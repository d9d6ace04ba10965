/*
 * Gives each test a scratch folder in the system temp directory, named from the process id, suite
 * and test so that parallel runs do not share one, and removes it afterwards. Helpers write text
 * or byte files under it, creating any subfolders, and return their paths. It must be built while
 * a test is running, since the name comes from gtest's current test info.
 */
#pragma once
// A folder of its own for one test, removed afterwards.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kiln::kla::testing {

class TempDir {
public:
    TempDir() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder, not nested ones: parameterised tests' names hold slashes.
        std::string name = "kla_" + std::to_string(::getpid()) + "_" + test->test_suite_name() + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = std::filesystem::temp_directory_path() / name;
        // Clears anything left over under the same name before creating the folder, so each test
        // starts empty.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Restores the owner's full rights first, so folders a test made unreadable or unwritable
        // can still be removed; the error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string path(const std::string& name) const { return (path_ / name).native(); }

    // Writes a file (creating its folders) and returns its path.
    std::string text(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path_ / name, std::ios::binary) << content;
        return path(name);
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

private:
    std::filesystem::path path_;
};

}  // namespace kiln::kla::testing
