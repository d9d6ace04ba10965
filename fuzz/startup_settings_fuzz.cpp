// Random bytes as settings.json: the reader never fails, and anything but a complete settings
// object gives the defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/app/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::app;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    StartupSettings s = parse_startup_settings(text);
    if (text.find("settings") == std::string_view::npos && !(s == StartupSettings{})) std::abort();
    return 0;
}
