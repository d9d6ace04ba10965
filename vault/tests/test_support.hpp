/*
 * Gives each test its own empty folder under the system temp directory, removed when the test
 * ends, plus helpers that write and read whole files and list leftover save temporaries.
 * zlib_compress, put_u64 and put_str let a test build a record by hand and wrap it in a zlib
 * stream, so inputs the encoder never writes can be fed to Vault::decode_bytes.
 */
#pragma once
// Shared pieces of the vault tests: a folder per test, file helpers and a small zlib compressor.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "vault/file.hpp"
#include "vault/vault.hpp"

namespace vault::testing {

// Decodes the vault file at `path`, if it is one.
inline std::optional<Vault> decode_file(const std::filesystem::path& path) {
    auto file = File::open_read(path);
    // Opening and decoding failures both collapse to nullopt, so the cause is lost; a test that
    // needs the error calls File::open_read and Vault::decode directly.
    if (!file) return std::nullopt;
    auto vault = Vault::decode(std::move(*file));
    if (!vault) return std::nullopt;
    return std::move(*vault);
}

// Owns one folder for the running test, named from the process id, suite name and test name, so
// different processes and tests get different folders.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("vault_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        // Clears whatever an earlier run with the same name left behind, so each test starts from
        // an empty folder.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is barred so only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Joins a relative name onto the folder and returns it as a string, as in dir / "game.sav".
    std::string operator/(std::string_view rel) const { return (path_ / rel).native(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Creates missing parent folders first, so a nested path can be written in one call.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void write_text(const std::filesystem::path& path, std::string_view text) { write_bytes(path, bytes_of(text)); }

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::string read_text(const std::filesystem::path& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

// The names in `folder` that a temporary of a save or migration takes ("<name>.tmp-<pid>-<n>").
inline std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().native().find(".tmp-") != std::string::npos) names.push_back(e.path().filename());
    return names;
}

// A zlib stream (with header and trailer) of `data`.
inline std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& data, int level = 6) {
    // compressBound gives the largest size the stream can need, compress2 overwrites size with the
    // real length, and the buffer is then cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    // A failed compression marks the test as failed but does not stop it.
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) ADD_FAILURE();
    out.resize(size);
    return out;
}

// Record pieces, little-endian.
inline void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    // Lowest byte first: 1 becomes 01 followed by seven zero bytes.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_str(std::vector<uint8_t>& out, std::string_view s) {
    // A string is its byte count as a u64 followed by its bytes, with no terminator.
    put_u64(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace vault::testing
