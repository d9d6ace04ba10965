/*
 * Implements the `core` builtins and the helpers behind them, and lists them in kCoreBuiltins for
 * core_builtins to return. Colour mixing runs through a lazily built sRGB decode table and
 * srgb_encode, so components are mixed in linear light. The date builtin reads g_local_clock, set
 * by set_local_clock, and falls back to the system's local time. Builtins that touch shared state
 * first take its borrow (the stdlib Rng lock, an array's mutable borrow, a map's exclusive borrow
 * or the engine loan) and hold it for the whole call.
 */
#include "velmora/runner/api/core.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/ds_map.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/user_data.hpp"
#include "kiln/kle/engine.hpp"
#include "velmora/runner/api/format.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::core {

namespace {

using anvil::unexpected;

// Null means system_local_time is used; it changes only through set_local_clock.
LocalClock g_local_clock = nullptr;

// Linear values of the 256 sRGB-encoded bytes.
const std::array<float, 256>& srgb_decode_table() {
    // Built once, on first use, from the standard sRGB curve: linear below 0.04045 and a 2.4 power
    // above it, so byte 0 maps to 0 and byte 255 to 1.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const float x = float(c) / 255.0f;
            t[size_t(c)] = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

// The inverse curve, taking linear 0 .. 1 back to encoded 0 .. 1.
float srgb_encode(float v) { return v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

// A float in 0 .. 255 as a byte; the callers clamp first, and NaN gives 0.
uint32_t to_byte(float v) {
    // The test is written negated so that NaN, which fails every comparison, lands here.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint32_t(v);
}

uint32_t colour_byte(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// The length of the character at the start of `s`: an ill-formed byte counts as one.
size_t char_length(std::string_view s) {
    const size_t n = anvil::stdlib::utf8::sequence_length(s);
    // Counting an ill-formed byte as one character keeps both passes of string_split moving
    // forward by at least one byte.
    return n == 0 ? 1 : n;
}

}  // namespace

// ---- The local date ------------------------------------------------------------------------

void set_local_clock(LocalClock clock) { g_local_clock = clock; }

LocalDateTime system_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the local time cannot be read, the program stops rather than returning an invented date.
    if (!::localtime_r(&now, &local)) anvil::fatal("the local time could not be read");
    return LocalDateTime{local.tm_year + 1900, uint32_t(local.tm_mon + 1), uint32_t(local.tm_mday),
                         int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec};
}

double datetime_value(const LocalDateTime& t) {
    using namespace std::chrono;
    const sys_days date{year{t.year} / month{t.month} / day{t.day}};
    const sys_days epoch{year{1899} / December / 30};
    const int64_t days = (date - epoch).count();
    // Worked example: noon on 1 January 1900 is two days after the epoch plus 43200 / 86400,
    // giving 2.5.
    return double(days) + double(t.seconds_of_day) / 86400.0;
}

// ---- Colours -------------------------------------------------------------------------------

uint32_t mix_colours(uint32_t from, uint32_t to, float amount) {
    if (std::isnan(amount)) amount = 0.0f;
    amount = std::clamp(amount, 0.0f, 1.0f);
    const auto& decode = srgb_decode_table();
    uint32_t out = 0;
    // Red, green and blue each pass through linear light. Mixing black to white at 0.5 decodes to
    // 0 and 1, mixes to 0.5 and encodes back to about 187.5, which rounds to 188 rather than the
    // 128 a plain average gives.
    for (int shift : {0, 8, 16}) {
        const float a = decode[colour_byte(from, shift)], b = decode[colour_byte(to, shift)];
        const float mixed = (1.0f - amount) * a + amount * b;
        const float encoded = std::round(srgb_encode(mixed) * 255.0f);
        out |= to_byte(std::clamp(encoded, 0.0f, 255.0f)) << shift;
    }
    // Alpha is mixed directly and truncated: 0 to 255 at 0.5 gives 127.5, stored as 127.
    const float alpha = (1.0f - amount) * (float(colour_byte(from, 24)) / 255.0f) +
                        amount * (float(colour_byte(to, 24)) / 255.0f);
    out |= to_byte(std::clamp(alpha * 255.0f, 0.0f, 255.0f)) << 24;
    return out;
}

// ---- Builtins ------------------------------------------------------------------------------

void array_shuffle_mut(vm::Context& cx, vm::Array* array) {
    anvil::stdlib::Rng& rng = anvil::stdlib::stdlib_rng(cx);
    // The Rng lock is taken before the array's mutable borrow; failing to take the lock is fatal.
    auto lock = anvil::stdlib::RngLock::take(rng);
    if (!lock) anvil::fatal("held Rng too long: RngLockError");
    vm::Array::RefMut values = array->borrow_mut(cx);
    anvil::stdlib::rng_shuffle(rng, std::span<vm::Value>(values.values()));
}

bool array_is_empty(vm::Array* array) { return array->borrow().values().empty(); }

vm::Value array_last(vm::Array* array) {
    vm::Array::Ref values = array->borrow();
    // An empty array yields a default-constructed Value.
    return values.values().empty() ? vm::Value() : values.values().back();
}

anvil::Result<int64_t, ValueNotFound> array_pos(vm::Array* array, vm::Value value) {
    vm::Array::Ref values = array->borrow();
    const auto& v = values.values();
    for (size_t i = 0; i < v.size(); ++i) {
        // The first equal element wins, so a duplicated value reports its lowest index.
        if (anvil::stdlib::values_equal(v[i], value)) return int64_t(i);
    }
    return unexpected(ValueNotFound{});
}

anvil::Result<vm::Value, vm::RuntimeError> string_split(vm::Context& cx, vm::String* text, vm::String* separator) {
    const std::string_view t = text->view(), sep = separator->view();
    // First pass: how many pieces.
    uint64_t pieces = 1;
    // With an empty separator the text splits into its characters, with an empty piece before and
    // after. "ab" counts 1 + 2 + 1 = 4 pieces ("", "a", "b", ""), and an empty text counts 2, two
    // empty strings.
    if (sep.empty()) {
        // An empty separator stands before every character and at the end.
        for (size_t i = 0; i < t.size(); i += char_length(t.substr(i))) ++pieces;
        ++pieces;
    } else {
        // Matches are found left to right without overlap, each search starting past the previous
        // match just as in the second pass, so the two passes agree: "aaa" split by "aa" gives ""
        // and "a".
        for (size_t at = t.find(sep); at != std::string_view::npos; at = t.find(sep, at + sep.size())) ++pieces;
    }
    // A non-empty separator that never occurs leaves pieces at 1, and the result is an empty
    // array.
    if (pieces < 2) return vm::Value::array(vm::Array::create(cx));
    // The piece count is checked against the VM's array limit before any string is interned; a
    // count over the limit ends the call with that error.
    ANVIL_TRY(vm::check_array_length(cx.arena(), pieces, pieces, "string_split pieces"));

    // Second pass: the pieces, interned.
    std::vector<vm::Value> out;
    out.reserve(size_t(pieces));
    if (sep.empty()) {
        out.push_back(vm::intern_value(cx, ""));
        for (size_t i = 0; i < t.size();) {
            const size_t n = char_length(t.substr(i));
            out.push_back(vm::intern_value(cx, t.substr(i, n)));
            i += n;
        }
        out.push_back(vm::intern_value(cx, ""));
    } else {
        size_t start = 0;
        // Each piece is the text from the end of the previous match to the next match; the final
        // piece, which may be empty, is whatever follows the last match.
        for (size_t at = t.find(sep); at != std::string_view::npos; at = t.find(sep, start)) {
            out.push_back(vm::intern_value(cx, t.substr(start, at - start)));
            start = at + sep.size();
        }
        out.push_back(vm::intern_value(cx, t.substr(start)));
    }
    return vm::Value::array(vm::Array::from_values(cx, std::move(out)));
}

anvil::Result<vm::Value, vm::RuntimeError> string_join_ext(vm::Context& cx, vm::String* separator, vm::Array* values) {
    std::string out;
    {
        // The array stays borrowed only while the text is built; the scope closes before the
        // result is interned.
        vm::Array::Ref elements = values->borrow();
        bool first = true;
        for (const vm::Value& v : elements.values()) {
            if (!first) out += separator->view();
            first = false;
            // Each element is appended in its display form; an element that has none ends the join
            // with a type error naming that value.
            if (!format::append_display_text(out, cx, v)) {
                return unexpected(vm::RuntimeError(
                    anvil::stdlib::type_error("a member of an array which can be coerced to a string", v)));
            }
            // The length is checked after every element, so an oversized join fails as soon as it
            // passes the limit.
            ANVIL_TRY(vm::check_string_length(cx.arena(), out.size()));
        }
    }
    return vm::intern_value(cx, out);
}

int64_t string_alphanumeric_comparison(vm::String* a, vm::String* b) {
    // A plain byte-wise comparison of the two texts, reduced to -1, 0 or 1.
    const int c = a->view().compare(b->view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The factor is pi / 180, turning degrees into radians.
double dsin(double degrees) { return std::sin(degrees * 0.017453292519943295); }
double dcos(double degrees) { return std::cos(degrees * 0.017453292519943295); }

// Red is the low byte, green the next and blue the third; the top byte is not read by these three.
int64_t color_get_red(uint32_t colour) { return colour_byte(colour, 0); }
int64_t color_get_green(uint32_t colour) { return colour_byte(colour, 8); }
int64_t color_get_blue(uint32_t colour) { return colour_byte(colour, 16); }

int64_t lerp_color(uint32_t from, uint32_t to, float amount) { return int64_t(mix_colours(from, to, amount)); }

// The hook set by set_local_clock takes precedence over the system clock.
double date_current_datetime() { return datetime_value(g_local_clock ? g_local_clock() : system_local_time()); }

anvil::Result<vm::Value, vm::TypeError> ds_map_remove(vm::Context&, vm::Value map_value, vm::Value key) {
    if (!map_value.is_user_data()) return unexpected(anvil::stdlib::type_error("user data", map_value));
    auto* map = map_value.as_user_data()->payload_if<anvil::stdlib::DsMap>();
    if (!map) return unexpected(vm::TypeError{"DsMap", "a different user data"});
    // The key is normalised with normalize_map_key before the lookup, and the table stays under an
    // exclusive borrow while the entry is removed. A key that is not present yields a
    // default-constructed Value, not an error.
    const vm::Value normal = anvil::stdlib::normalize_map_key(key);
    anvil::ExclusiveBorrow borrow(map->borrow);
    std::optional<vm::Value> removed = map->table.remove(normal);
    return removed ? *removed : vm::Value();
}

void snap_frame_rate(vm::Context& cx, bool snap) {
    auto engine = borrow_mut<kiln::kle::Engine>(cx);
    // The fixed timestep is rebuilt at the clock's current rate, with the snap tolerance when
    // snapping and none otherwise.
    engine->fixed_timestep = kiln::kle::FixedTimestep(
        engine->clock.rate, snap ? std::optional(kiln::kle::FixedTimestep::kSnapTolerance) : std::nullopt);
}

void native_crash(vm::String* message) { anvil::fatal(message->view()); }

namespace {

// The module's registration order; __native_crash is registered under an explicit name instead of
// through VELMORA_API_BUILTIN.
const BuiltinRow kCoreBuiltins[] = {
    VELMORA_API_BUILTIN(core, color_get_red),
    VELMORA_API_BUILTIN(core, color_get_green),
    VELMORA_API_BUILTIN(core, color_get_blue),
    VELMORA_API_BUILTIN(core, array_pos),
    VELMORA_API_BUILTIN(core, array_last),
    VELMORA_API_BUILTIN(core, ds_map_remove),
    VELMORA_API_BUILTIN(core, string_alphanumeric_comparison),
    VELMORA_API_BUILTIN(core, string_join_ext),
    VELMORA_API_BUILTIN(core, date_current_datetime),
    VELMORA_API_BUILTIN(core, dcos),
    VELMORA_API_BUILTIN(core, dsin),
    VELMORA_API_BUILTIN(core, lerp_color),
    VELMORA_API_BUILTIN(core, string_split),
    VELMORA_API_BUILTIN(core, array_is_empty),
    VELMORA_API_BUILTIN(core, array_shuffle_mut),
    VELMORA_API_BUILTIN(core, snap_frame_rate),
    builtin_row<&native_crash>("velmora::runner::api::core::__native_crash"),
};

}  // namespace

std::span<const BuiltinRow> core_builtins() { return kCoreBuiltins; }

}  // namespace velmora::runner::api::core
