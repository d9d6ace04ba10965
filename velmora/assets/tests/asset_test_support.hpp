#pragma once
// Folders and archives for the asset tests: a fixture tree as a zip archive, files written on the
// fly, a reader that counts its reads; the kinds' log target for `anvil::test_support::LogCapture`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "velmora/assets/log.hpp"

namespace velmora::assets::testing {

namespace fs = std::filesystem;

// Every file below `root`, named relative to it, every other one deflated.
inline std::vector<std::uint8_t> zip_of_tree(const std::string& root) {
    kiln::kla::testing::ZipBuilder zip;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    bool deflate = false;
    for (const fs::path& p : paths) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        zip.add(fs::relative(p, root).generic_string(), bytes, deflate);
        deflate = !deflate;
    }
    return zip.build();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Passes reads through to another reader and counts them.
class CountingReader final : public kiln::kla::BinaryReader {
public:
    CountingReader(std::unique_ptr<kiln::kla::BinaryReader> inner, std::shared_ptr<std::atomic<int>> reads)
        : inner_(std::move(inner)), reads_(std::move(reads)) {}
    std::type_index type_id() const override { return typeid(CountingReader); }
    using BinaryReader::read;
    kiln::kla::KlaResult<kiln::kla::Bytes> read(std::string_view path, std::uint64_t max_size) const override {
        ++*reads_;
        return inner_->read(path, max_size);
    }

private:
    std::unique_ptr<kiln::kla::BinaryReader> inner_;
    std::shared_ptr<std::atomic<int>> reads_;
};

}  // namespace velmora::assets::testing
