#pragma once
// The stand-in's bank format: a TOML document whose first key says what it is.
//
//   audio_bank = 1        a bank (format version 1): its buses, events and global parameters
//   audio_strings = 1     a strings bank: the paths of events and buses, by GUID
//
// See docs/audio_banks.md for the whole format. The reader refuses anything else, vendor banks
// included, with a message and, where there is one, the position of the offending value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/fmod_audio/fmod_api.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::fmod_audio::studio_standin {

inline constexpr std::string_view kBankMarker = "audio_bank";
inline constexpr std::string_view kStringsMarker = "audio_strings";
inline constexpr std::int64_t kFormatVersion = 1;

struct ParameterDef {
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float default_value = 0.0f;
    bool operator==(const ParameterDef&) const = default;
};

struct EventDef {
    api::Guid id;
    std::optional<api::Guid> bus;  // none: the master bus
    std::int32_t length_ms = 0;    // a looping event's loop length; 0 when it has none
    bool looping = false;
    std::vector<ParameterDef> parameters;
    bool operator==(const EventDef&) const = default;
};

struct BankData {
    enum class Kind : std::uint8_t { Bank, Strings };
    Kind kind = Kind::Bank;
    // A bank's contents.
    std::vector<api::Guid> buses;
    std::vector<EventDef> events;
    std::vector<ParameterDef> parameters;
    // A strings bank's contents, in document order.
    std::vector<std::pair<api::Guid, std::string>> paths;
};

// Reads a bank or strings bank from its bytes; a failure carries the document text.
kla::TomlResult<BankData> read_bank(std::string_view bytes);

// Whether two parameter names are the same name (ASCII letters compare without case).
bool same_parameter_name(std::string_view a, std::string_view b);

}  // namespace kiln::fmod_audio::studio_standin
