#pragma once
// What the build knows about itself: the program's name and version, the source revision taken
// when the build was configured, the asset digest it expects and the crash-report endpoint.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::app {

inline constexpr std::string_view kProgramName = "velmora";
inline constexpr std::string_view kCommandName = "Velmora";
inline constexpr std::string_view kVersion = "0.16.4";

// The seven-hexadecimal-digit revision of the sources, or empty when the build does not know it.
std::string_view source_revision();

// "velmora@0.16.4": the release every crash report names.
const std::string& crash_report_release();

// The digest of the asset archive this build expects (0 when none was configured).
uint64_t expected_asset_digest();

// The crash-report service's endpoint, empty when reports stay on disk.
std::string_view configured_crash_report_endpoint();

}  // namespace velmora::app
