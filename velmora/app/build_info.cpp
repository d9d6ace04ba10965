#include "velmora/app/build_info.hpp"

// Set by the build from the configure step; absent in builds that do not know them.
#ifndef VELMORA_SOURCE_REVISION
#define VELMORA_SOURCE_REVISION ""
#endif
#ifndef VELMORA_EXPECTED_ASSET_DIGEST
#define VELMORA_EXPECTED_ASSET_DIGEST 0x0
#endif
#ifndef VELMORA_CRASH_REPORT_ENDPOINT
#define VELMORA_CRASH_REPORT_ENDPOINT ""
#endif

namespace velmora::app {

std::string_view source_revision() { return VELMORA_SOURCE_REVISION; }

const std::string& crash_report_release() {
    static const std::string release = std::string(kProgramName) + "@" + std::string(kVersion);
    return release;
}

uint64_t expected_asset_digest() { return static_cast<uint64_t>(VELMORA_EXPECTED_ASSET_DIGEST); }

std::string_view configured_crash_report_endpoint() { return VELMORA_CRASH_REPORT_ENDPOINT; }

}  // namespace velmora::app
