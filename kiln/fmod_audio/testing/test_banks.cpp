/*
 * Builds the TOML texts of a test bank and its strings bank from paths registered through chained
 * calls. Each event registers its bus as well, bus keeps each path once in first-seen order, and
 * global parameters are appended as given. bank_text writes buses, events and global parameters
 * under GUIDs that test_guid derives from their paths. strings_text maps those same GUIDs back to
 * the bus paths and to the paths of named events only. The two texts therefore agree whenever they
 * come from the same builder state.
 */
#include "kiln/fmod_audio/testing/test_banks.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "anvil/util/hash.hpp"
#include "kiln/fmod_audio/guid.hpp"
#include "kiln/kla/text_forms.hpp"

namespace kiln::fmod_audio::testing {

namespace {

// A TOML basic string.
std::string toml_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            out += fmt::format("\\u{:04x}", u);
        } else {
            // Bytes at or above 0x80 pass through unchanged, so UTF-8 paths such as
            // "event:/Música" stay whole.
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Writes one inline table for an event's parameter list, using the same four keys as a
// [[parameters]] table. The numbers go through kla::float_text.
std::string parameter_text(const TestParameter& p) {
    return fmt::format("{{ name = {}, min = {}, max = {}, default = {} }}", toml_string(p.name),
                       kla::float_text(p.min), kla::float_text(p.max), kla::float_text(p.default_value));
}

}  // namespace

// Two hashes of the same path, under different seeds, give the 16 bytes. The first hash fills
// data1, data2 and data3. The second hash's 8 bytes are copied into data4 in the host's byte
// order.
api::Guid test_guid(std::string_view path) {
    const std::uint64_t a = anvil::util::hash_bytes(path, 0x9e3779b97f4a7c15ull);
    const std::uint64_t b = anvil::util::hash_bytes(path, 0xc2b2ae3d27d4eb4full);
    api::Guid g;
    // data1 takes the top 32 bits of `a`. data2 and data3 take bits 16–31 and 0–15, through
    // truncating casts.
    g.data1 = static_cast<std::uint32_t>(a >> 32);
    g.data2 = static_cast<std::uint16_t>(a >> 16);
    g.data3 = static_cast<std::uint16_t>(a);
    std::memcpy(g.data4.data(), &b, 8);
    return g;
}

TestBank& TestBank::event(std::string path, TestEvent event) {
    // Registering the event's bus here puts it into [[buses]] and into the strings bank without a
    // separate bus() call. bus() ignores a repeat.
    if (!event.bus.empty()) bus(event.bus);
    events_.push_back(Event{std::move(path), true, std::move(event)});
    return *this;
}

// The name still seeds the GUID. `named` is false, so strings_text gives this event no path.
TestBank& TestBank::unnamed_event(std::string_view name, TestEvent event) {
    if (!event.bus.empty()) bus(event.bus);
    events_.push_back(Event{std::string(name), false, std::move(event)});
    return *this;
}

TestBank& TestBank::bus(std::string path) {
    // The linear search keeps each bus path once. The reader refuses a bus listed twice, so a
    // repeat here would make a bank that cannot be read.
    if (std::find(buses_.begin(), buses_.end(), path) == buses_.end()) buses_.push_back(std::move(path));
    return *this;
}

TestBank& TestBank::global_parameter(TestParameter parameter) {
    // There is no duplicate check. Two names that differ only in case make the reader refuse the
    // bank.
    parameters_.push_back(std::move(parameter));
    return *this;
}

std::string TestBank::bank_text() const {
    // The version key comes first because the reader requires `audio_bank` or `audio_strings` as
    // the first key.
    std::string out = "audio_bank = 1\n";
    for (const std::string& bus : buses_) out += fmt::format("\n[[buses]]\nid = \"{}\"\n", guid_text(test_guid(bus)));
    for (const Event& e : events_) {
        out += fmt::format("\n[[events]]\nid = \"{}\"\n", guid_text(test_guid(e.path)));
        if (!e.def.bus.empty()) out += fmt::format("bus = \"{}\"\n", guid_text(test_guid(e.def.bus)));
        if (e.def.looping) out += "looping = true\n";
        // Length is written for every non-looping event, even at 0, because the reader refuses an
        // event with neither key. A looping event gets it only when positive. So {.looping = true}
        // keeps the default 1000 and writes both keys, while {.looping = true, .length_ms = 0}
        // writes only `looping`.
        if (!e.def.looping || e.def.length_ms > 0) out += fmt::format("length_ms = {}\n", e.def.length_ms);
        if (!e.def.parameters.empty()) {
            out += "parameters = [";
            // The array is inline so that the parameters stay inside the current [[events]] table.
            // Each entry after the first is preceded by ", ".
            for (std::size_t i = 0; i < e.def.parameters.size(); ++i)
                out += (i ? ", " : "") + parameter_text(e.def.parameters[i]);
            out += "]\n";
        }
    }
    // Global parameters go in [[parameters]] tables after all the events.
    for (const TestParameter& p : parameters_) {
        out += fmt::format("\n[[parameters]]\nname = {}\nmin = {}\nmax = {}\ndefault = {}\n", toml_string(p.name),
                           kla::float_text(p.min), kla::float_text(p.max), kla::float_text(p.default_value));
    }
    return out;
}

std::string TestBank::strings_text() const {
    // The [paths] table maps GUID texts to paths. The keys are quoted because they contain braces
    // and dashes.
    std::string out = "audio_strings = 1\n\n[paths]\n";
    for (const std::string& bus : buses_)
        out += fmt::format("\"{}\" = {}\n", guid_text(test_guid(bus)), toml_string(bus));
    for (const Event& e : events_)
        if (e.named) out += fmt::format("\"{}\" = {}\n", guid_text(test_guid(e.path)), toml_string(e.path));
    return out;
}

// Copies the characters as bytes, with no terminator, in the form that load_bank takes.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace kiln::fmod_audio::testing
