#pragma once
// The process-wide checksum status: whether the asset archive is the one this build expects,
// whether the process got command-line arguments, and whether scripts found a save tampered with.
// Crash reports carry it as the "checksums" context and derive their build kind from it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"

namespace velmora::app {

struct ChecksumStatus {
    uint64_t asset_checksum_found = 0;     // 0: no digest (assets from a folder)
    uint64_t asset_checksum_expected = 0;  // a constant of the build
    bool cli_is_utilized = false;          // the process got arguments besides its own path

    // Sets the status once, from the digest, the build's expected digest and the argument count
    // `parse_command_line` saw; a second call changes nothing.
    static void init(uint64_t asset_digest);
    // The same with the argument count given.
    static void init(uint64_t asset_digest, int argument_count);

    // The status, or null while it is not set.
    static const ChecksumStatus* get();

    // The "checksums" crash-report context; none while the status is not set.
    static std::optional<anvil::stdlib::JsonValue> to_context();
};

// The scripts' three-state save-tamper flag, a single byte read by crash reports.
enum class SaveTamper : uint8_t { Unset, False, True };
void set_save_is_tampered(SaveTamper state);
SaveTamper save_is_tampered();

// True when the status is not set or the found digest differs from the expected one; a found
// digest of 0 (assets from a folder) always counts as tampered.
bool assets_are_tampered();
// The status's flag, true while it is not set.
bool cli_is_utilized();

// "production" when the status is set, the assets are untampered and no arguments were given;
// "production-modified" otherwise.
std::string_view build_kind();

namespace detail {
// Stores a whole record if none is stored yet (what `init` does with its values).
void store_checksum_status(const ChecksumStatus& status);
// Test support only: back to "not set" and the flag unset.
void reset_checksum_status();
}  // namespace detail

}  // namespace velmora::app
