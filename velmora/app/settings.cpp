#include "velmora/app/settings.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "anvil/stdlib/json_reader.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/regular_file.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

std::optional<double> as_number(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Unsigned: return static_cast<double>(v.as_unsigned());
        case JsonValue::Kind::Signed: return static_cast<double>(v.as_signed());
        case JsonValue::Kind::Float: return v.as_float();
        default: return std::nullopt;
    }
}

// A bool as itself, a number as "not 0", anything else as false.
bool flag(const JsonValue& v) {
    if (v.kind() == JsonValue::Kind::Boolean) return v.as_boolean();
    if (auto n = as_number(v)) return *n != 0.0;
    return false;
}

// Far above any settings file the game writes; a larger one is not read at all.
constexpr std::uint64_t kMaxSettingsBytes = 16 << 20;

// Clamped to 0 … 4294967295 and truncated; the reader gives no NaN, but it would read as 0.
uint32_t pixel_count(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

}  // namespace

StartupSettings parse_startup_settings(std::string_view text) {
    const StartupSettings defaults;
    auto doc = anvil::stdlib::read_json(text);
    if (!doc || doc->kind() != JsonValue::Kind::Object) return defaults;
    const JsonValue* settings = doc->find("settings");
    if (!settings || settings->kind() != JsonValue::Kind::Object) return defaults;

    const JsonValue* vsync = settings->find("vsync");
    const JsonValue* fullscreen = settings->find("open_fscreen");
    if (!vsync || !fullscreen) return defaults;
    StartupSettings s;
    s.vsync = flag(*vsync);
    const JsonValue* snap = settings->find("snap_frame_rate");
    s.snap_frame_rate = snap ? flag(*snap) : true;
    if (flag(*fullscreen)) {
        s.placement = kiln::kle::WindowMode::fullscreen();
        return s;
    }
    const JsonValue* x = settings->find("window_x");
    const JsonValue* y = settings->find("window_y");
    std::optional<double> width = x ? as_number(*x) : std::nullopt;
    std::optional<double> height = y ? as_number(*y) : std::nullopt;
    if (!width || !height) return defaults;
    s.placement = kiln::kle::WindowMode::window(kiln::kle::PhysicalSize{pixel_count(*width), pixel_count(*height)});
    return s;
}

StartupSettings read_startup_settings() {
    local_dir_ensure();
    auto text = anvil::util::read_regular_file<std::string>(local_dir() + "/settings.json", kMaxSettingsBytes);
    if (!text) {
        // No file is the first start's usual case; anything else there is worth a word.
        if (text.error().os_error != ENOENT)
            log_target("velmora::app::settings").warn("using the default settings: {}", text.error().message());
        return {};
    }
    if (anvil::stdlib::utf8::validate(*text)) return {};
    return parse_startup_settings(*text);
}

}  // namespace velmora::app
